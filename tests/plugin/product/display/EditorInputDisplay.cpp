// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), used with the mouse and the keyboard as a musician uses it: every edit of a host
// parameter is one gesture the host hears begin and end, and a press or a typed value that
// changes nothing is none; typed text arrives in the field that opens, and Escape gives the field
// its value's text back; a double click returns any control to the value the loaded preset (or a
// state the host restored) gave it, also in an editor opened again; the question before a saved
// preset is replaced waits for the answer; a key held on the keyboard as the editor closes
// stops sounding; the first layer's on/off switch is the host's "Layer 1 On"; and a drag held
// while the host restores a state is a gesture the host hears end.
#include "EditorWindow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using V3Test::EditorWindow;
using V3Test::HostParameterEvent;
using V3Test::QuestionAnswerer;
namespace fs = std::filesystem;

namespace
{
// Where the default front end puts what the tests use, in editor pixels: the first card of
// the first page is the instrument's (Level, Pan, Transpose), the header holds Save.
constexpr int levelKnobX = 282, levelKnobY = 156;
constexpr int levelValueX = 282, levelValueY = 190;
constexpr int saveButtonX = 792, saveButtonY = 26;
// The preset browser's rows (22 pixels apart from y = 90): row 12 is Saw Otaf (Master Level
// -25.0 dB), row 15 String Split (-15.6 dB), whose second layer's card (High String) has its
// Level knob, a module control no host parameter drives, at (282, 424).
constexpr int rowX = 80;
constexpr int rowY(int row) { return 90 + 22 * row; }
constexpr int secondLayerKnobX = 282, secondLayerKnobY = 424;
constexpr int whiteKeyX = 600, whiteKeyY = 620; // the lower half of a white key of the keyboard
constexpr int layerSwitchX = 941, layerSwitchY = 240; // the on/off switch of the Layer 1 card
constexpr int layerLevelKnobX = 282, layerLevelKnobY = 290; // the Level knob of the Layer 1 card

/** The gestures of one parameter in the log, as a word per event: "begin", "value", "end". */
std::string gestureWords(const std::vector<HostParameterEvent>& events, int index)
{
    std::string words;
    const char* names[] = {"value", "begin", "end"};
    for (const auto& e : events)
        if (e.index == index)
        {
            const std::string word = names[e.kind];
            // Runs of value changes read as one word.
            if (word == "value" && words.size() >= 5 && words.compare(words.size() - 5, 5, "value") == 0)
                continue;
            words += (words.empty() ? "" : " ") + word;
        }
    return words;
}

/** Value changes of index the host heard outside a begin/end pair. */
int changesOutsideGestures(const std::vector<HostParameterEvent>& events, int index)
{
    int open = 0, outside = 0;
    for (const auto& e : events)
    {
        if (e.index != index)
            continue;
        if (e.kind == HostParameterEvent::begin)
            ++open;
        else if (e.kind == HostParameterEvent::end)
            --open;
        else if (open <= 0)
            ++outside;
    }
    return outside;
}

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** The user preset file name.zntp below folder, or an empty path. */
fs::path findPreset(const std::string& folder, const std::string& name)
{
    if (!fs::exists(folder))
        return {};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name + ".zntp")
            return entry.path();
    return {};
}

} // namespace

TEST_F(EditorWindow, EveryEditOfAHostParameterIsOneGestureTheHostHears)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const juce::String presetLevel = parameterText(level);

    // A drag: one gesture around all its value changes.
    dragVertically(levelKnobX, levelKnobY, 40);
    auto events = log.events();
    EXPECT_EQ(gestureWords(events, level), "begin value end") << snapshot("drag", 0, 0, 1000, 640);

    // A run of wheel steps: one gesture, ended once the wheel rests.
    log.clear();
    wheel(levelKnobX, levelKnobY, -3);
    settleUntil([&] { return gestureWords(log.events(), level).find("end") != std::string::npos; });
    events = log.events();
    EXPECT_EQ(gestureWords(events, level), "begin value end");

    // A double click: one gesture, the reset (its presses move nothing), back to the value the
    // preset gave the parameter.
    log.clear();
    click(levelKnobX, levelKnobY, 2);
    events = log.events();
    EXPECT_EQ(gestureWords(events, level), "begin value end");
    EXPECT_EQ(changesOutsideGestures(events, level), 0);
    EXPECT_EQ(parameterText(level), presetLevel) << "the reset returns to the preset's value";

    // A click, and a double click on a control at its preset value, edit nothing: no gesture.
    log.clear();
    click(levelKnobX, levelKnobY);
    click(levelKnobX, levelKnobY, 2);
    EXPECT_EQ(gestureWords(log.events(), level), "");
}

TEST_F(EditorWindow, ADoubleClickReturnsAControlToTheValueThePresetGaveIt)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    // The cell as drawn with the pointer elsewhere (a hovered knob draws lighter).
    const auto cell = [] {
        xdotool("mousemove 1200 900");
        settle(150);
        return capture(secondLayerKnobX - 44, secondLayerKnobY - 40, 88, 80);
    };
    click(rowX, rowY(15));
    ASSERT_TRUE(settleUntil([&] { return parameterText(level) == "-15.6 dB"; })) << "String Split did not load";
    settle(300);

    // A host parameter (String Split's Master Level) and a module control (its second layer's
    // level), each dragged, then double-clicked.
    const auto layerLevel = cell();
    dragVertically(levelKnobX, levelKnobY, 40);
    dragVertically(secondLayerKnobX, secondLayerKnobY, 30);
    EXPECT_NE(parameterText(level), "-15.6 dB");
    EXPECT_GT(differing(layerLevel, cell()), 60) << "the drag did not move the layer's level: " << snapshot("drag", 0, 0, 1000, 640);
    click(levelKnobX, levelKnobY, 2);
    click(secondLayerKnobX, secondLayerKnobY, 2);
    EXPECT_EQ(parameterText(level), "-15.6 dB") << "the host parameter returns to the preset's value, not its default";
    EXPECT_LT(differing(layerLevel, cell()), 20) << "the module control did not return: " << snapshot("reset", 0, 0, 1000, 640);

    // The same in an editor opened again; and after the host restored another sound (Saw Otaf's
    // state) while the editor was closed, the double click returns to that state's value.
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    dragVertically(levelKnobX, levelKnobY, 40);
    click(levelKnobX, levelKnobY, 2);
    EXPECT_EQ(parameterText(level), "-15.6 dB") << "in an editor opened again";

    click(rowX, rowY(12));
    ASSERT_TRUE(settleUntil([&] { return parameterText(level) == "-25.0 dB"; })) << "Saw Otaf did not load";
    juce::MemoryBlock otaf;
    plugin->getStateInformation(otaf);
    click(rowX, rowY(15));
    ASSERT_TRUE(settleUntil([&] { return parameterText(level) == "-15.6 dB"; }));
    closeEditor(editor);
    plugin->setStateInformation(otaf.getData(), static_cast<int>(otaf.getSize()));
    settle(300);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_NE(parameterText(level), "-25.0 dB");
    click(levelKnobX, levelKnobY, 2);
    EXPECT_EQ(parameterText(level), "-25.0 dB") << "after a state restored with the editor closed";
}

TEST_F(EditorWindow, ATypedValueArrivesInTheFieldAndIsOneGesture)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    click(levelValueX, levelValueY);
    type("-12");
    key("Return");
    EXPECT_EQ(parameterText(level), "-12.0 dB") << "what was typed reached the field: " << snapshot("typed", 0, 0, 1000, 640);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end");

    // Escape leaves the value as it was, and its box shows the value's text again, not what
    // was typed.
    log.clear();
    const auto box = [] { return capture(levelValueX - 44, levelValueY - 9, 88, 18); };
    settle(300);
    const auto shown = box();
    click(levelValueX, levelValueY);
    type("abc");
    EXPECT_GT(differing(shown, box()), 0) << "the field did not open";
    key("Escape");
    EXPECT_EQ(parameterText(level), "-12.0 dB");
    EXPECT_EQ(gestureWords(log.events(), level), "");
    EXPECT_EQ(differing(shown, box()), 0) << "the box kept the typed text: " << snapshot("escape", 0, 0, 1000, 640);

    // The value it has, typed again, is no edit.
    click(levelValueX, levelValueY);
    type("-12");
    key("Return");
    EXPECT_EQ(gestureWords(log.events(), level), "");
}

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
