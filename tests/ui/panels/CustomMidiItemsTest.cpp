// "MidiInputLed" and "MidiLearnButton" on the fake engine: the LED follows the engine's
// MIDI-activity event silently and lets clicks through, and the learn button hands the note
// filter's learn events to its script, dropping what the script cannot take.
#include "ui/panels/CustomMidiInputLed.h"
#include "ui/panels/CustomMidiLearnButton.h"

#include "tests/kernel/VstPluginFixture.h"
#include "tests/support/RecordingEditor.h"
#include "tests/ui/panels/EngineItemRig.h"

namespace PanelTest
{
namespace
{
class MidiItemsTest : public EngineRig
{
protected:
    /** A LED of skin class "led<frames>" from a strip of frames frames, 10 x 20 each, at (5, 6). */
    Znt::CustomMidiInputLed* makeLed(int frames)
    {
        const std::string cls = "led" + std::to_string(frames);
        skin(cls + ".backgroundBitmap=" + image(cls + ".png", 10, 20 * frames) + "\n" + cls + ".numFrames="
             + std::to_string(frames) + "\n" + cls + ".position=[5, 6]\n" + cls + ".hasHover=false\n");
        EXPECT_EQ(run("var led = new MidiInputLed('" + cls + "'); var log = [];"
                      "led.whenSet = function() { log.push('set'); }; led.whenUnset = function() { log.push('unset'); };"
                      "led.whenChanged = function() { log.push('changed'); }; window.addView(led); led.className"),
                  cls);
        return native<Znt::CustomMidiInputLed>("led");
    }
};

TEST_F(MidiItemsTest, TheLedShowsActivityWithoutHandlersListenersOrParameters)
{
    auto* led = makeLed(2);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->getViewSize(), Vgui::CRect(5, 6, 15, 26));
    EXPECT_EQ(led->getFrame(), 0) << "dark until the engine reports activity";
    EXPECT_EQ(engine.hub.midiActivity.size(), 1u) << "init subscribed once";

    engine.hub.midiActivity.fire(true);
    EXPECT_EQ(led->getFrame(), 1) << "lit: the last frame";
    EXPECT_FLOAT_EQ(led->getValue(), 1.0f);
    EXPECT_EQ(run("led.value"), "1");
    engine.hub.midiActivity.fire(false);
    EXPECT_EQ(led->getFrame(), 0) << "dark again";

    EXPECT_EQ(run("log.join()"), "") << "no script handler runs";
    EXPECT_TRUE(listener.changes.empty()) << "no listener hears of it";
    EXPECT_TRUE(listener.begins.empty());
}

TEST_F(MidiItemsTest, OneNoteLightsTheLedAtTheNextIdleCallAndTheFollowingOneDarkensIt)
{
    // The plug-in object's own idle call raises the activity; its editor must be open.
    V3Test::TestHost vstHost;
    V3Test::TestHost::current = &vstHost;
    Tolvane::JsonPluginDescription description(R"({"name":"Test","vendorName":"V3"})");
    description.setDataFolder(folder.path.string());
    Tolvane::JsonParametersDescription parameters("[]");
    V3Test::TestVst plugin(&description, &parameters, nullptr);
    plugin.setEditor(new V3Test::RecordingEditor(&plugin));
    engine.events = plugin.getEventsHub();
    std::vector<bool> raised;
    auto record = plugin.getEventsHub()->midiActivity.subscribe([&](bool on) { raised.push_back(on); });

    auto* led = makeLed(2);
    ASSERT_NE(led, nullptr);
    V3Test::HostEvents note(1);
    plugin.processEvents(note.add(0, 0x90, 60, 100));
    EXPECT_EQ(led->getFrame(), 0) << "the audio side only marks the activity";
    plugin.onIdle();
    EXPECT_EQ(led->getFrame(), 1) << "lit at the first idle call after the block (within 50 ms)";
    plugin.onIdle();
    EXPECT_EQ(led->getFrame(), 0) << "dark at the next idle call without MIDI (50 to 100 ms after the note)";
    plugin.onIdle();
    EXPECT_EQ(raised, (std::vector<bool>{true, false})) << "one true and one false, nothing more";

    // Notes in every interval keep it lit without further events.
    for (int i = 0; i < 3; ++i)
    {
        plugin.processEvents(note.block.get());
        plugin.onIdle();
        EXPECT_EQ(led->getFrame(), 1) << "interval " << i;
    }
    EXPECT_EQ(raised.size(), 3u);
    run("window.removeView(led); led.destroy()");
    engine.events = &engine.hub;
    V3Test::TestHost::current = nullptr;
}

TEST_F(MidiItemsTest, ASingleFrameLedShowsNoChangeAndThreeFramesLightTheLast)
{
    const struct
    {
        int frames, lit;
    } cases[] = {{1, 0}, {3, 2}};
    for (const auto& c : cases)
    {
        auto* led = makeLed(c.frames);
        ASSERT_NE(led, nullptr);
        engine.hub.midiActivity.fire(true);
        EXPECT_EQ(led->getFrame(), c.lit) << c.frames << " frames";
        engine.hub.midiActivity.fire(false);
        EXPECT_EQ(led->getFrame(), 0) << c.frames << " frames";
        run("window.removeView(led); led.destroy()");
    }
}

TEST_F(MidiItemsTest, ClicksPassThroughTheLedUntilTheScriptEnablesTheMouse)
{
    skin("under.size=40x40\n");
    run("var under = new Panel('under'); var clicks = 0; under.whenClick = function() { clicks++; }; window.addView(under);");
    auto* led = makeLed(2);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(run("led.mouseEnabled"), "false");
    frame->platformOnMouseDown({10, 10}, Vgui::kLButton);
    frame->platformOnMouseUp({10, 10}, Vgui::kLButton);
    EXPECT_EQ(run("clicks"), "1") << "the click reached the panel under the LED";
    EXPECT_EQ(led->getFrame(), 0);

    run("led.mouseEnabled = true");
    frame->platformOnMouseDown({10, 10}, Vgui::kLButton);
    frame->platformOnMouseUp({10, 10}, Vgui::kLButton);
    EXPECT_EQ(led->getFrame(), 1) << "a clickable LED is a plain button";
    EXPECT_EQ(run("log.join()"), "set,changed");
}

TEST_F(MidiItemsTest, ASecondInitReplacesTheLedsSubscriptionAndDestroyingItEndsIt)
{
    auto* led = makeLed(2);
    ASSERT_NE(led, nullptr);
    led->init({}, "led", "led2", root);
    EXPECT_EQ(engine.hub.midiActivity.size(), 1u) << "replaced, not added";
    engine.hub.midiActivity.fire(true);
    EXPECT_EQ(led->getFrame(), 1);
    run("window.removeView(led); led.destroy()");
    EXPECT_EQ(engine.hub.midiActivity.size(), 0u) << "the LED's subscription ended with it";
    engine.hub.midiActivity.fire(false); // nobody is called
}

TEST_F(MidiItemsTest, TheLearnButtonHandsBothLearnEventsToItsScriptAndDropsFailures)
{
    skin("learn.numFrames=2\n");
    ASSERT_EQ(run("var b = new MidiLearnButton('learn'); window.addView(b); var got = [];"
                  "b.whenMidiNoteFilterMinNoteLearned = function(t) { got.push('min ' + t); };"
                  "b.whenMidiNoteFilterMaxNoteLearned = function(t) { got.push('max ' + t); }; b.className"),
              "learn");
    auto* button = native<Znt::CustomMidiLearnButton>("b");
    ASSERT_NE(button, nullptr);
    engine.minNoteLearned.fire("C3");
    engine.maxNoteLearned.fire("G#5");
    EXPECT_EQ(run("got.join()"), "min C3,max G#5");

    // Missing, not callable or throwing: dropped without a message, the button unchanged.
    run("delete b.whenMidiNoteFilterMinNoteLearned; b.whenMidiNoteFilterMaxNoteLearned = 3;");
    engine.minNoteLearned.fire("A0");
    engine.maxNoteLearned.fire("A1");
    run("b.whenMidiNoteFilterMaxNoteLearned = function() { throw new Error('no'); };");
    engine.maxNoteLearned.fire("A2");
    EXPECT_EQ(run("got.join()"), "min C3,max G#5");
    EXPECT_EQ(button->getFrame(), 0);

    run("window.removeView(b); b.destroy()");
    EXPECT_EQ(engine.minNoteLearned.size(), 0u) << "the button's subscriptions ended with it";
    EXPECT_EQ(engine.maxNoteLearned.size(), 0u);
}

TEST_F(MidiItemsTest, ItemsWithoutAnEngineStillWorkAsButtons)
{
    // Built by script but never added: no owner, so no engine and no subscriptions.
    EXPECT_EQ(run("var l = new MidiInputLed('x'); var m = new MidiLearnButton('y'); l.className + m.className"), "xy");
    EXPECT_EQ(engine.hub.midiActivity.size(), 0u);
    EXPECT_NE(run("new MidiInputLed(3)").find("Argument 0: expected string, got number"), std::string::npos);
    EXPECT_EQ(run("MidiLearnButton('y')"), "Error: Constructor must be called with new T().");
}
} // namespace
} // namespace PanelTest
