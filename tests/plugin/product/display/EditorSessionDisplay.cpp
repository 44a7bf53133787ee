// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), through a session: the question before a saved preset is replaced waits for the
// answer; a key held on the keyboard as the editor closes stops sounding; the first layer's
// on/off switch is the host's "Layer 1 On"; and a drag held while the host restores a state is
// a gesture the host hears end.
#include "EditorInputSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using V3Test::EditorWindow;
using V3Test::HostParameterEvent;
using V3Test::QuestionAnswerer;
using namespace V3Test::EditorInput;
namespace fs = std::filesystem;

TEST_F(EditorWindow, SavingUnderATypedNameAsksBeforeReplacingAndCancelKeepsTheFile)
{
    click(saveButtonX, saveButtonY);
    type("My Pad");
    key("Return");
    const fs::path saved = findPreset(userFolder, "My Pad");
    ASSERT_FALSE(saved.empty()) << "no user preset \"My Pad\" was written: " << snapshot("saved", 0, 0, 1000, 640);
    const std::string first = readBytes(saved);

    // The sound changes, then Save under the same name: Cancel keeps the first file whole.
    dragVertically(levelKnobX, levelKnobY, 40);
    click(saveButtonX, saveButtonY);
    type("My Pad");
    {
        QuestionAnswerer user("Warning", "Escape");
        key("Return");
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 12000)) << "no question was asked";
        settle(300);
        EXPECT_NEAR(user.centreX.load(), 500, 8) << "the box is centred over the editor";
        EXPECT_NEAR(user.centreY.load(), 320, 8) << "the box is centred over the editor";
    }
    EXPECT_EQ(readBytes(saved), first) << "Cancel must leave the saved preset untouched";

    // OK replaces it.
    click(saveButtonX, saveButtonY);
    type("My Pad");
    {
        QuestionAnswerer user("Warning", "Return");
        key("Return");
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 12000)) << "no question was asked";
        settle(300);
    }
    EXPECT_NE(readBytes(saved), first) << "OK replaces the saved preset";
}

TEST_F(EditorWindow, AKeyHeldAsTheEditorClosesStopsSounding)
{
    const auto loudest = [&](int samples) {
        const auto audio = Vst3Host::render(*plugin, juce::MidiBuffer(), samples, 512);
        return audio.getMagnitude(0, audio.getNumSamples());
    };
    xdotool("mousemove " + std::to_string(whiteKeyX) + " " + std::to_string(whiteKeyY));
    settle(60);
    xdotool("mousedown 1");
    settle(300);
    EXPECT_GT(loudest(4096), 1.0e-3f) << "the key did not sound: " << snapshot("key", 0, 0, 1000, 640);
    // The host closes the window while the button is still down; the release goes nowhere.
    closeEditor(editor);
    xdotool("mouseup 1");
    settle(100);
    (void)loudest(44100); // the note's release
    EXPECT_EQ(loudest(4096), 0.0f) << "the note of the held key sounds on with the editor closed";
}

TEST_F(EditorWindow, TheFirstLayersSwitchIsTheHostsLayerOnParameter)
{
    const int on = parameterIndex("Layer 1 On");
    ASSERT_GE(on, 0);
    ASSERT_EQ(parameterText(on), "ON");
    const auto switchBox = [] { return capture(layerSwitchX - 20, layerSwitchY - 7, 40, 14); };
    const auto shownOn = switchBox();

    // A click turns the layer off as one gesture the host hears.
    click(layerSwitchX, layerSwitchY);
    EXPECT_EQ(parameterText(on), "OFF") << snapshot("off", 0, 0, 1000, 640);
    EXPECT_EQ(gestureWords(log.events(), on), "begin value end");
    xdotool("mousemove 1200 900");
    settle(200);
    const auto shownOff = switchBox();
    EXPECT_GT(differing(shownOn, shownOff), 20) << "the switch did not turn off";

    // The host's automation turns it on again, and the switch follows.
    plugin->getParameters()[on]->setValueNotifyingHost(1.0f);
    settle(400);
    EXPECT_EQ(differing(shownOn, switchBox()), 0) << "the switch does not follow the host: " << snapshot("host", 0, 0, 1000, 640);
    plugin->getParameters()[on]->setValueNotifyingHost(0.0f);
    settle(400);
    EXPECT_EQ(differing(shownOff, switchBox()), 0) << "the switch does not follow the host: " << snapshot("host-off", 0, 0, 1000, 640);
}

TEST_F(EditorWindow, ADragHeldWhileTheHostRestoresAStateEndsItsGesture)
{
    const int level = parameterIndex("Layer 1 Level");
    ASSERT_GE(level, 0);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    xdotool("mousemove " + std::to_string(layerLevelKnobX) + " " + std::to_string(layerLevelKnobY));
    settle(60);
    xdotool("mousedown 1");
    settle(60);
    for (int dy = 4; dy <= 20; dy += 4)
    {
        xdotool("mousemove " + std::to_string(layerLevelKnobX) + " " + std::to_string(layerLevelKnobY + dy));
        settle(15);
    }
    settle(100);
    ASSERT_EQ(gestureWords(log.events(), level), "begin value") << snapshot("drag", 0, 0, 1000, 640);
    // The restore builds the pages again: the knob under the pointer goes, and its gesture ends.
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settle(500);
    xdotool("mouseup 1");
    settle(200);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end") << "the host still holds the gesture open";
}
