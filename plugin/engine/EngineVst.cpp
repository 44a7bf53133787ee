#include "plugin/engine/EngineVst.h"

#include "engine/content/GlobalCrypt.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ZntPlugin.h"
#include "engine/oscillators/WavetableFileReader.h"
#include "engine/registry/ModuleRegistration.h"
#include "engine/script/ScriptBinding.h"
#include "kernel/Configuration.h"
#include "kernel/KeyboardStateMidiProcessor.h"
#include "kernel/MainThread.h"
#include "kernel/NormalisedValue.h"
#include "kernel/PluginDescription.h"
#include "platform/vst2/EngineQueries.h"
#include "plugin/engine/EngineScriptHost.h"
#include "plugin/engine/TypedParameterText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The engine object's structure: construction, open and close, the engine start, project
// loads, the vendor query and the instrument services. Parameters, state and the event answers
// live in the sibling files EngineVstParameters.cpp, EngineVstState.cpp and EngineVstEvents.cpp.

namespace Znt
{
namespace
{
constexpr VstInt32 fourCc(char a, char b, char c, char d) noexcept
{
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16)
                                 | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8)
                                 | static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}
} // namespace

// Project host and script globals ------------------------------------------------------------

class EngineVst::Host : public ProjectHost
{
public:
    explicit Host(EngineVst& e) : engine(e) {}
    Tolvane::PluginDescription* getPluginDescription() override { return engine.VstPlugin::getPluginDescription(); }
    Tolvane::Configuration* getConfiguration() override { return engine.VstPlugin::getConfiguration(); }
    bool postToMainThread(std::function<void()> work) override
    {
        return engine.getGlobalEventsQueue().postLambda(std::move(work), true);
    }

private:
    EngineVst& engine;
};

class EngineVst::GlobalsSink : public ScriptGlobalsSink
{
public:
    explicit GlobalsSink(duk_context* c) : ctx(c) {}
    void defineGlobal(const std::string& name, std::int64_t value) override
    {
        if (ctx == nullptr)
            return;
        duk_push_number(ctx, static_cast<duk_double_t>(value));
        duk_put_global_lstring(ctx, name.data(), name.size());
    }

private:
    duk_context* ctx;
};

// Parameter relation actions (audio thread, at the start of a block) ---------------------------

/** What the parameters definition's relations do at a block start. Nothing here allocates or
    waits: edit gestures reach the main thread through the lock-free queue. */
class EngineVst::Actions : public ParameterActionTarget
{
public:
    explicit Actions(EngineVst& e) : engine(e) {}
    void notifyParameterChanged(std::int32_t index) noexcept override { engine.notifyParameterChanged(index, 0.0f); }
    void reportAutomation(std::int32_t index) noexcept override
    {
        // Once per change: a value the host already shows (it set it, or was told on the main
        // thread) is not sent again.
        float value = 0.0f;
        if (engine.canParameterBeAutomated(index) && engine.claimHostReport(index, value))
            engine.callHost(audioMasterAutomate, index, 0, nullptr, value);
    }
    void refreshHostDisplay() noexcept override { engine.setNeedsDisplayUpdate(); }
    void beginEdit(std::int32_t index) noexcept override { post(index, true); }
    void endEdit(std::int32_t index) noexcept override { post(index, false); }
    void applyHeldParameterChanges() noexcept override { engine.applyHeldParameterChanges(); }

private:
    void post(std::int32_t index, bool begin) noexcept
    {
        if (EnginePluginEvents* hub = engine.getEngineEvents())
            hub->postToMainThread(begin ? &runBegin : &runEnd, &engine,
                                  reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
    }
    static void runBegin(void* e, void* i)
    {
        static_cast<EngineVst*>(e)->beginEdit(static_cast<VstInt32>(reinterpret_cast<std::intptr_t>(i)));
    }
    static void runEnd(void* e, void* i)
    {
        static_cast<EngineVst*>(e)->endEdit(static_cast<VstInt32>(reinterpret_cast<std::intptr_t>(i)));
    }
    EngineVst& engine;
};

// Instrument services -----------------------------------------------------------------------

EngineInstrumentServices::EngineInstrumentServices(EngineVst& e, ZntProject& p) : ProjectInstrumentServices(p), engine(e) {}

int EngineInstrumentServices::getEngineParameterCount() const { return static_cast<int>(engine.parameterValues.size()); }

float EngineInstrumentServices::getEngineParameter(int index) { return engine.getParameter(index); }

void EngineInstrumentServices::setEngineParameter(int index, float value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= engine.parameterValues.size() || engine.getProject() == nullptr)
        return;
    engine.getProject()->parametersDefinition.setParameterValue(getTargets(), engine.parameterValues, index, value);
}

void EngineInstrumentServices::drainCallbackQueue() { engine.getMainThreadQueue().drain(); }

void EngineInstrumentServices::drainRunnableQueue() { engine.getGlobalEventsQueue().flushNow(); }

Tolvane::Configuration* EngineInstrumentServices::getConfiguration() { return engine.VstPlugin::getConfiguration(); }

// Construction ------------------------------------------------------------------------------

EngineVst::EngineVst(audioMasterCallback host, Tolvane::PluginDescription* description,
                     Tolvane::ParametersDescription* parameters)
    : DukglueContextOwner(),
      VstPlugin(host, new EnginePluginEvents(static_cast<Tolvane::VstPlugin*>(this)), description, parameters, nullptr),
      HostProgressNotifier(VstPlugin::getEventsHub()),
      heldValues(std::make_unique<std::atomic<float>[]>(kMaxHeldParameters)),
      heldBits(std::make_unique<std::atomic<std::uint64_t>[]>(kMaxHeldParameters / 64)),
      hostShown(std::make_unique<std::atomic<float>[]>(kMaxHeldParameters))
{
    (void)GlobalCrypt::getInstance();
    // A parked state is applied on the next main-timer tick, whether or not the editor is open;
    // the host hears of what changed on the same tick.
    parkedStateCall = VstPlugin::getMainTimer().addCall(
        [this](void*&) {
            applyParkedState();
            reportParameterChangesToHost();
            return true;
        },
        0);
    named = description != nullptr && !description->getName().empty();
    if (!named)
        return;
    registerAllModules();
    installPanelVersionCheck();

    EnginePluginEvents* hub = getEngineEvents();
    subscribe(hub->padLearned, [this](const std::string& text) { callPluginMethod("whenPadLearned", &text); });
    subscribe(hub->getProject, [this](ZntProject*& out) { out = project.get(); });
    subscribe(hub->loadPreset, [this](const std::string& expansion, const std::string& path) {
        loadPresetFile(path, expansion, false);
    });
    subscribe(hub->randomizePreset, [this](const std::string& group, float amount) { randomizeParameters(group, amount); });
    subscribe(hub->runScript, [this](const std::string& text) { runModuleScript(text); });
    subscribe(hub->evaluateScript, [this](std::string& text) { evaluateInPlace(text); });
    subscribe(hub->presetChanged, [this]() { notifyPresetChanged(); });
}

EngineVst::~EngineVst()
{
    parkedStateCall.cancel();
    if (instrument != nullptr)
    {
        // Scripts must not reach the instrument once it is gone.
        ScriptBinding::invalidateNativeObject(getContext(), static_cast<ZntInstrument*>(instrument.get()));
        if (VstPlugin::getInternalPlugin() == instrument.get())
            setInternalPlugin(nullptr);
        instrument->makePrimary(false);
        instrument.reset();
    }
    destroyContext();
    scriptHost.reset();
    services.reset();
    instrumentProject.reset();
    tempoDivisions.reset();
    project.reset();
}

EnginePluginEvents* EngineVst::getEngineEvents() const noexcept
{
    return static_cast<EnginePluginEvents*>(VstPlugin::getEventsHub());
}

std::string EngineVst::installDirectory()
{
    return "/Library/Application Support/Corvalune/V3SPERA/";
}

// Open, close and start ---------------------------------------------------------------------

void EngineVst::open()
{
    if (instrument != nullptr || !named)
        return;
    startEngine();
}

void EngineVst::close()
{
    destroyContext();
    if (instrument != nullptr)
    {
        instrument->makePrimary(false);
        instrument->stop();
    }
}

void EngineVst::startEngine()
{
    (void)GlobalCrypt::getInstance();
    const float asked = updateSampleRate();
    const VstInt32 askedFrames = updateBlockSize();
    const float rate = asked > 0.0f ? asked : sampleRate;
    const VstInt32 frames = askedFrames > 0 ? askedFrames : blockSize;
    // Zeroed first, so the host's values reach the instrument even when they did not change.
    sampleRate = 0.0f;
    setSampleRate(rate);
    blockSize = 0;
    setBlockSize(frames);

    loadProjectFromPath(getProjectPath());
    Tolvane::PluginDescription* description = VstPlugin::getPluginDescription();
    setAlertTitle(description != nullptr ? description->getName() : std::string());

    tempoDivisions = std::make_unique<ProjectTempoDivisions>(*project);
    instrumentProject = std::make_unique<InstrumentProject>(makeInstrumentProject(*project, getEngineEvents(), tempoDivisions.get()));
    actions = std::make_unique<Actions>(*this);
    instrumentProject->parameterActions = actions.get();
    instrument = std::make_unique<EngineInstrument>(instrumentProject.get(), GlobalCrypt::getInstance().getItem(GlobalCrypt::kInstrumentUidItem));
    instrument->setServices(services.get());
    services->bindParameters(*instrument);
    instrument->start();
    setInternalPlugin(instrument.get());
    instrument->makePrimary(true);
    instrument->loadSettings();
    subscribe(services->events.loadExpansionPreset, [this](const std::string& expansion, const std::string& name) {
        loadPresetFile(name, expansion, false);
    });
    subscribe(services->events.loadQuickSlotPreset, [this](const std::string& slot) { loadPresetFile(slot, {}, true); });
    if (loadsInitialPreset())
        instrument->refreshProjectSettings();
    // The host reads the parameters once the engine has started: these are the values it shows.
    takeHostValuesAsShown();
}

void EngineVst::loadProjectFromPath(const std::string& path)
{
    std::unique_ptr<ZntProject> previous = std::move(project);
    std::unique_ptr<EngineInstrumentServices> previousServices = std::move(services);
    destroyContext();
    // The stable file-system objects of the old packs go before the packs do.
    getScriptFileSystems().clearPackViews();
    if (projectHost == nullptr)
        projectHost = std::make_unique<Host>(*this);
    project = std::make_unique<ZntProject>(projectHost.get());
    project->loadProject(path);
    // The wavetable oscillators read their tables, and list the system ones, from the packs of
    // the project now loaded; a project load is when the list of packs changes.
    Osc::WavetableFileReader::setContent(Osc::WavetableFileReader::contentOfProject(*project));
    scriptBeginEdit = true;
    if (Tolvane::PluginDescription* description = VstPlugin::getPluginDescription())
    {
        setInputLevelScaling(description->getInputLevelScaling());
        setOutputLevelScaling(description->getOutputLevelScaling());
    }
    createContext();
    wantParametersNotifications = false;
    GlobalsSink globals(getContext());
    project->loadParametersDefinition(&globals);
    for (int i = 0; i < project->getNumExpansions(); ++i)
        if (ZntExpansion* pack = project->getExpansion(i); pack != nullptr && pack->getFileSystem() != nullptr)
            runAllScriptsInFolder(*pack->getFileSystem(), "scripts/", 0);
    // Sized before any block runs (the project loads when the engine starts); never again after.
    parameterValues.resize(project->parametersDefinition.getParameters().size(), 0.0f);
    services = std::make_unique<EngineInstrumentServices>(*this, *project);
    if (instrument != nullptr)
    {
        instrument->setServices(services.get());
        services->bindParameters(*instrument);
    }
    previousServices.reset();
    previous.reset();
}

VstIntPtr EngineVst::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == EngineQueries::kQuery && ptr != nullptr && project != nullptr
        && (value == EngineQueries::kDefaultValue || value == EngineQueries::kValueText || value == EngineQueries::kTextValue))
    {
        auto& query = *static_cast<EngineQueries::ParameterQuery*>(ptr);
        const int p = query.parameter;
        if (p < 0 || static_cast<std::size_t>(p) >= parameterValues.size())
            return 0;
        ProjectParametersDefinition& definition = project->parametersDefinition;
        ParameterTargetsHost* targets = services != nullptr ? services->getTargets() : nullptr;
        if (value == EngineQueries::kDefaultValue)
            query.value = std::clamp(definition.getParameterDefault(targets, p), 0.0f, 1.0f);
        else if (value == EngineQueries::kValueText)
        {
            const float v = Tolvane::finiteNormalised(query.value);
            vstCopyText(query.text, getParameterDisplayText(p, v).c_str(), EngineQueries::kTextBytes);
        }
        else
        {
            query.text[EngineQueries::kTextBytes - 1] = 0;
            const float read = definition.textToParameterValue(targets, p, query.text);
            // A host's typed or stored text is read back through the texts the parameter shows,
            // as the editor reads a typed value: the modules' own readers take a bare number on
            // their plain scale, which a curved or offset text (a fade-in's cube, a glide's
            // shortest time, a macro's target, an envelope's seconds) does not show.
            const float v = valueForTypedText([&](float x) { return getParameterDisplayText(p, x); }, query.text,
                                              std::isfinite(read) ? read : 0.0f);
            query.value = Tolvane::finiteNormalised(v);
        }
        return EngineQueries::kAnswer;
    }
    if (index == fourCc('Z', 'N', 'T', '?') && value == fourCc('z', 'n', 't', '0'))
    {
        const std::string path = getPluginDataPath("");
        vstCopyText(static_cast<char*>(ptr), path.c_str(), static_cast<int>(kVendorPathBufferSize));
        return fourCc('Z', 'N', 'T', '!');
    }
    return VstPlugin::vendorSpecific(index, value, ptr, opt);
}

EngineInstrument* EngineVst::getKeyboardInstrument() const noexcept { return instrument.get(); }

ZntInstrument* EngineVst::getInstrument() const
{
    Tolvane::InternalPlugin* plugin = VstPlugin::getInternalPlugin();
    return plugin != nullptr ? dynamic_cast<ZntInstrument*>(plugin) : nullptr;
}

ZntPlugin* EngineVst::findModule(const std::string& uid) const
{
    ZntInstrument* i = getInstrument();
    return i != nullptr ? dynamic_cast<ZntPlugin*>(i->findPlugin(uid)) : nullptr;
}
} // namespace Znt
