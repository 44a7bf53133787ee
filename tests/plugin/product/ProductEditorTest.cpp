// The product's editor in process, through the bridge window as a VST3 host opens it: the frame
// holds the front end that the shipped content's scripts build, it draws, a knob edit reaches
// the host-visible parameter, and closing and opening again builds it anew.
#include "plugin/bridge/VSTPluginWindow.h"
#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "platform/gui/juce/FrameComponent.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/RecordingAlerts.h"
#include "ui/panels/FrontEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// JUCE's own pass of the message loop (Linux), without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
namespace Probe = V3Test::PixelProbes;

Znt::FrontEndEditor* frontEndEditorIn(Vgui::CFrame& frame)
{
    for (Vgui::CView* view : frame.getChildren())
        if (auto* editor = dynamic_cast<Znt::FrontEndEditor*>(view))
            return editor;
    return nullptr;
}

/** The product on the shipped data folder, as a host creates it; prepared for 44.1 kHz stereo
    in 512-frame blocks where asked. */
std::unique_ptr<juce::AudioProcessor> createProduct(bool prepared)
{
    setenv("V3SPERA_DATA_DIR", V3_DATA_DIR, 1);
    std::unique_ptr<juce::AudioProcessor> product(createPluginFilter());
    unsetenv("V3SPERA_DATA_DIR");
    if (product != nullptr && prepared)
    {
        product->setPlayConfigDetails(0, 2, 44100.0, 512);
        product->prepareToPlay(44100.0, 512);
    }
    return product;
}

/** Runs the message loop for a while, as a host's idle does. */
void runMessageLoop(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/** The front end in the window's frame, or null. */
Znt::ZntFrontEndPluginUI* frontEndIn(juce::Component* parent)
{
    auto* component = parent->getNumChildComponents() == 1 ? dynamic_cast<Vgui::FrameComponent*>(parent->getChildComponent(0)) : nullptr;
    Znt::FrontEndEditor* editor = component != nullptr ? frontEndEditorIn(*component->getFrame()) : nullptr;
    return editor != nullptr ? editor->getFrontEnd() : nullptr;
}

/** Each knob of the front end bound to a host parameter, against the value the host shows:
    the first that differs, or empty. */
std::string staleKnob(Znt::ZntFrontEndPluginUI& frontEnd, juce::AudioProcessor& instance)
{
    const auto& parameters = instance.getParameters();
    int knobs = 0;
    for (Tolvane::CustomPanelItem* item : frontEnd.getControls("frontCellKnob"))
        if (auto* c = dynamic_cast<Vgui::CControl*>(item); c != nullptr && c->getTag() >= 0 && c->getTag() < parameters.size())
        {
            ++knobs;
            const float shown = parameters[c->getTag()]->getValue();
            if (std::fabs(c->getValue() - shown) > 1e-6f)
                return "the knob of parameter " + std::to_string(c->getTag()) + " shows " + std::to_string(c->getValue()) + ", the host "
                       + std::to_string(shown);
        }
    return knobs > 0 ? std::string() : "no knob bound to a host parameter";
}

/** staleKnob after the message loop ran until the knobs show the host's values, for at most a
    second (the editor's timer takes the engine's changes). */
std::string staleKnobAfterIdle(juce::Component* parent, juce::AudioProcessor& instance)
{
    std::string stale = "no front end";
    for (int i = 0; i < 20 && !stale.empty(); ++i)
    {
        runMessageLoop(50);
        Znt::ZntFrontEndPluginUI* frontEnd = frontEndIn(parent);
        stale = frontEnd != nullptr ? staleKnob(*frontEnd, instance) : "no front end";
    }
    return stale;
}
} // namespace

TEST(ProductEditor, ShowsTheShippedFrontEndAndPassesKnobEditsToTheHost)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    V3Test::RecordingAlerts alerts;
    std::unique_ptr<juce::AudioProcessor> product = createProduct(false);
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr) << "the product's engine could not be made";
    std::unique_ptr<juce::VSTPluginWindow> window(dynamic_cast<juce::VSTPluginWindow*>(instance->createEditor()));
    ASSERT_NE(window, nullptr);
    juce::Component* parent = window->getEditorParent();
    juce::AudioProcessorParameter* level = instance->getParameters()[0];
    ASSERT_NE(level, nullptr);

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        window->openPluginWindow(parent);
        ASSERT_EQ(parent->getNumChildComponents(), 1);
        auto* component = dynamic_cast<Vgui::FrameComponent*>(parent->getChildComponent(0));
        ASSERT_NE(component, nullptr);
        Vgui::CFrame& frame = *component->getFrame();
        Znt::FrontEndEditor* editor = frontEndEditorIn(frame);
        ASSERT_NE(editor, nullptr) << "the frame holds no front-end editor";
        Znt::ZntFrontEndPluginUI* frontEnd = editor->getFrontEnd();
        ASSERT_NE(frontEnd, nullptr) << "no front end on the shipped content";
        // The master level's knob, bound to the host's parameter 0.
        Vgui::CControl* control = nullptr;
        for (Tolvane::CustomPanelItem* item : frontEnd->getControls("frontCellKnob"))
            if (auto* c = dynamic_cast<Vgui::CControl*>(item); c != nullptr && c->getTag() == 0)
                control = c;
        ASSERT_NE(control, nullptr) << "main() of the shipped ui scripts did not build the master level's knob";
        if (opening == 1)
            EXPECT_NEAR(control->getValue(), 0.9f, 1e-6f) << "the new front end shows the value set before closing";

        // Drawn: the panel's background, its knobs and the title's text. The product's own
        // raster backend renders it.
        auto image = frame.renderToImage();
        ASSERT_TRUE(image) << "the product installed no raster backend";
        const Vgui::CColor panel{0x23, 0x26, 0x2C, 255}, knob{0xF0, 0xB4, 0x3C, 255}, title{0xE6, 0xE8, 0xEC, 255}; // title: the preset's name
        const Probe::Box panelBox = Probe::boundingBoxOf(*image, panel);
        EXPECT_GT(panelBox.count, 320L * 64) << "no front panel in the editor";
        EXPECT_FALSE(Probe::boundingBoxOf(*image, knob).empty()) << "no knobs";
        EXPECT_FALSE(Probe::boundingBoxOf(*image, title, 40).empty()) << "no title text";
        EXPECT_GT(Probe::inkBounds(*image, panel).count, 0L);

        // A knob edit through the front end reaches the host's view of parameter 0.
        const float edited = opening == 0 ? 0.9f : 0.1f;
        control->beginEdit();
        control->setValue(edited);
        control->valueChanged();
        control->endEdit();
        EXPECT_NEAR(level->getValue(), edited, 1e-6f);

        window->closePluginWindow();
        EXPECT_EQ(parent->getNumChildComponents(), 0);
    }
    window.reset();
    EXPECT_EQ(alerts.count(), 0u) << "a knob gesture raised an alert: " << (alerts.count() > 0 ? alerts.alerts()[0].message : "");
}

// The product's main-thread timer runs: while the host plays, the editor's output meters move
// (their values and their pixels), as the message loop of the host runs.
TEST(ProductEditor, OutputMetersMoveWhilePlaying)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    V3Test::RecordingAlerts alerts;
    std::unique_ptr<juce::AudioProcessor> product = createProduct(true);
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::VSTPluginWindow> window(dynamic_cast<juce::VSTPluginWindow*>(instance->createEditor()));
    ASSERT_NE(window, nullptr);
    juce::Component* parent = window->getEditorParent();
    window->openPluginWindow(parent);
    auto* component = dynamic_cast<Vgui::FrameComponent*>(parent->getChildComponent(0));
    ASSERT_NE(component, nullptr);
    Vgui::CFrame& frame = *component->getFrame();
    Znt::FrontEndEditor* editor = frontEndEditorIn(frame);
    ASSERT_NE(editor, nullptr);
    const auto meters = editor->getFrontEnd()->getControls("frontMeterL");
    ASSERT_EQ(meters.size(), 1u) << "the shipped front end has no left output meter";
    auto* meter = dynamic_cast<Vgui::CControl*>(meters[0]);
    ASSERT_NE(meter, nullptr);

    runMessageLoop(300);
    const float silentValue = meter->getValue();
    const auto silent = frame.renderToImage();
    ASSERT_TRUE(silent);

    // The host's audio thread plays a chord; the test's thread is the message thread.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 512);
        for (int b = 0; !stop.load(); ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (const int note : {57, 60, 64})
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
            block.clear();
            instance->processBlock(block, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    float playingValue = silentValue;
    for (int i = 0; i < 40 && playingValue <= silentValue + 0.1f; ++i)
    {
        runMessageLoop(50);
        playingValue = meter->getValue();
    }
    const auto playing = frame.renderToImage();
    stop = true;
    audio.join();

    EXPECT_GT(playingValue, silentValue + 0.1f) << "the meter did not move while playing";
    ASSERT_TRUE(playing);
    const auto& area = meter->getViewSize();
    Vgui::CPoint topLeft{area.left, area.top}, bottomRight{area.right, area.bottom};
    meter->localToFrame(topLeft);
    meter->localToFrame(bottomRight);
    long changed = 0;
    for (int y = static_cast<int>(topLeft.y); y < static_cast<int>(bottomRight.y); ++y)
        for (int x = static_cast<int>(topLeft.x); x < static_cast<int>(bottomRight.x); ++x)
            changed += silent->getPixel(x, y) == playing->getPixel(x, y) ? 0 : 1;
    EXPECT_GT(changed, 0L) << "the meter's pixels are the same silent and playing";
    window->closePluginWindow();
    window.reset();
}

// The host restores a state (undo, a project reopened) with the editor closed or open, and
// automates while it is open: the editor then open, or opened again, shows the values the host
// shows, not those of the editor closed before.
TEST(ProductEditor, AReopenedOrOpenEditorShowsTheValuesOfARestoredState)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    V3Test::RecordingAlerts alerts;
    std::unique_ptr<juce::AudioProcessor> product = createProduct(true);
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::VSTPluginWindow> window(dynamic_cast<juce::VSTPluginWindow*>(instance->createEditor()));
    ASSERT_NE(window, nullptr);
    juce::Component* parent = window->getEditorParent();
    const auto& parameters = instance->getParameters();
    ASSERT_GE(parameters.size(), 5);

    juce::MemoryBlock first;
    instance->getStateInformation(first);
    const float firstLevel = parameters[0]->getValue();
    const auto process = [&] {
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        instance->processBlock(block, midi);
    };

    // Open: the host moves values, then closes the editor and restores the first state.
    window->openPluginWindow(parent);
    ASSERT_NE(frontEndIn(parent), nullptr);
    parameters[0]->setValueNotifyingHost(firstLevel < 0.5f ? 0.8f : 0.2f);
    parameters[4]->setValueNotifyingHost(0.0f);
    process();
    EXPECT_EQ(staleKnobAfterIdle(parent, *instance), "") << "the open editor did not follow the host's automation";
    window->closePluginWindow();
    instance->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    process();
    runMessageLoop(100);
    EXPECT_NEAR(parameters[0]->getValue(), firstLevel, 1e-6f) << "the restored state's level";
    window->openPluginWindow(parent);
    EXPECT_EQ(staleKnobAfterIdle(parent, *instance), "") << "the reopened editor shows values from before the restore";

    // Open: automation, then the first state restored again.
    parameters[0]->setValueNotifyingHost(0.35f);
    parameters[4]->setValueNotifyingHost(1.0f);
    process();
    EXPECT_EQ(staleKnobAfterIdle(parent, *instance), "") << "the open editor did not follow the host's automation";
    instance->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    process();
    EXPECT_NEAR(parameters[0]->getValue(), firstLevel, 1e-6f);
    EXPECT_EQ(staleKnobAfterIdle(parent, *instance), "") << "the open editor kept the values from before the restore";
    window->closePluginWindow();
    window.reset();
    EXPECT_EQ(alerts.count(), 0u);
}
