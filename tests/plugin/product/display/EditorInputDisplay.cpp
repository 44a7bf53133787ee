// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), used with the mouse and the keyboard as a musician uses it: every edit of a host
// parameter is one gesture the host hears begin and end, and a press or a typed value that
// changes nothing is none; typed text arrives in the field that opens, and Escape gives the field
// its value's text back; a double click returns any control to the value the loaded preset (or a
// state the host restored) gave it, also in an editor opened again (EditorSessionDisplay.cpp has
// the rest of a session).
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



