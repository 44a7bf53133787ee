// The product as the VST3 client sees it: one bridge instance per plug-in instance.
#include "plugin/bridge/ZNTVSTPluginFormat.h"
#include "plugin/product/BundleLocation.h"
#include "plugin/product/EditorWindowAttacher.h"
#include "plugin/product/ProductEntry.h"
#include "plugin/telemetry/Telemetry.h"

#include "kernel/MainThread.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "platform/gui/juce/JucePlatformMenus.h"
#include "platform/gui/juce/JuceTextFields.h"
#include "platform/juce/JucePlatformServices.h"
#include "platform/os/DataFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ZntProduct
{
namespace
{
/** What the host gets when the engine could not be made: a silent instrument with the same
    buses, so the host keeps running and the project keeps its slot. A null processor would
    crash the VST3 client. */
class UnavailableProduct final : public juce::AudioProcessor
{
public:
    UnavailableProduct() : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)) {}
    const juce::String getName() const override { return "V3SPERA (engine unavailable)"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

/** The telemetry session of one instance, with the property set its identity lives in. */
struct ProductTelemetry final : juce::ZNTVSTPluginInstance::TelemetrySession
{
    juce::PropertySet settings;
    std::unique_ptr<Analytics::PluginAnalytics> analytics;
};

/** The plug-in's main thread: JUCE's message thread, or a host thread while it holds the
    message manager's lock (the bridge takes it around every engine call from such a thread). */
bool actsAsMainThread() noexcept
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

/** Telemetry sends through libcurl, which the bundle loads only then: without it on the
    system, no session starts. */
bool webRequestsAvailable()
{
    for (const char* name : {"libcurl.so.4", "libcurl.so", "libcurl-gnutls.so.4"})
    {
        juce::DynamicLibrary library;
        if (library.open(name))
            return true;
    }
    return false;
}

void setUpProcessOnce()
{
    static const bool done = [] {
        // Main-thread timers fire on JUCE's message thread (the engine's queues, idle calls,
        // meters and script timers run there), alerts are asynchronous JUCE windows, and the
        // display size is JUCE's. Host calls from other threads are serialised with it.
        Tolvane::Platform::installJucePlatformServices();
        Tolvane::setMainThreadCheck(&actsAsMainThread);
        juce::ZNTVSTPluginInstance::setSerialiseWithMessageThread(true);
        // Last step of the content lookup: the default content inside this bundle.
        Tolvane::Platform::setBundleResourcesFolder(bundleResourcesFolder());
        // The engine's editor frame opens inside the bridge's editor window.
        Tolvane::VstEditor::setWindowAttacher(&EditorWindowAttacher::instance());
        // Skin PNGs decode, text measures and offscreen images draw with JUCE. Kept for the
        // life of the process (never deleted), so the fonts the front ends register with it
        // stay registered across editor openings and instances.
        (void)new Vgui::JuceGraphicsFactory();
        // Text fields the front end opens (a value typed in, a preset name) are JUCE editors
        // in the editor's window, and its menus (a choice's list) JUCE pop-up menus, both kept
        // for the life of the process like the graphics.
        (void)new Vgui::JuceTextFields();
        (void)new Vgui::JucePlatformMenus();
        juce::ZNTVSTPluginInstance::setTelemetryFactory(
            [](const juce::String& code) -> std::unique_ptr<juce::ZNTVSTPluginInstance::TelemetrySession> {
                const auto config = Analytics::Configuration::fromEnvironment();
                if (!config.isActive() || !webRequestsAvailable())
                    return nullptr; // opt-in only: no session, no traffic
                auto session = std::make_unique<ProductTelemetry>();
                session->analytics = Analytics::PluginAnalytics::create(session->settings, "VST3", code.toStdString(),
                                                                        "V3SPERA", "1.1.5", 3, config, nullptr);
                return session;
            });
        return true;
    }();
    (void)done;
}
} // namespace
} // namespace ZntProduct

/** The VST3 client's creation function: the bridge instance around the product's engine, with
    the plug-in code "KOVA1", 512 samples and 44100 Hz. Never null. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ZntProduct::setUpProcessOnce();
    try
    {
        if (auto instance = juce::ZNTVSTPluginFormat::createInstanceFromEntryFunction(Znt::productEntryFunction(), 512, {},
                                                                                      "KOVA1", 44100.0))
            return instance.release();
    }
    catch (...)
    {
    }
    return new ZntProduct::UnavailableProduct();
}
