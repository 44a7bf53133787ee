// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), closed by the host in the middle of what the user does: closed in the middle of a
// drag or a run of wheel steps it ends the gesture the host heard begin; closed with a choice's
// menu open it leaves no menu behind.
#include "EditorInputSupport.h"

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

TEST_F(EditorWindow, AnEditorClosedMidGestureEndsItsGesture)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    // A drag the host closes the window under: the button comes up over no editor.
    xdotool("mousemove " + std::to_string(levelKnobX) + " " + std::to_string(levelKnobY));
    settle(60);
    xdotool("mousedown 1");
    settle(60);
    for (int dy = 4; dy <= 20; dy += 4)
    {
        xdotool("mousemove " + std::to_string(levelKnobX) + " " + std::to_string(levelKnobY + dy));
        settle(15);
    }
    settle(100);
    ASSERT_EQ(gestureWords(log.events(), level), "begin value") << snapshot("drag", 0, 0, frontWidth, frontHeight);
    closeEditor(editor);
    xdotool("mouseup 1");
    settle(200);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end") << "the drag's gesture stays open with the editor closed";

    // A run of wheel steps the host closes the window in before the run ends.
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    log.clear();
    xdotool("mousemove " + std::to_string(levelKnobX) + " " + std::to_string(levelKnobY));
    settle(60);
    xdotool("click --repeat 2 --delay 40 5");
    settle(30);
    closeEditor(editor);
    settle(1500);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end") << "the wheel's gesture stays open with the editor closed";
}

TEST_F(EditorWindow, AnEditorClosedWithAMenuOpenLeavesNoMenuAndOpensAgain)
{
    click(rowX, rowY(1));
    settle(300);
    click(oscillatorTabX, tabY);
    const int windows = xWindows();
    click(shapeMenuX, shapeMenuY);
    settle(300);
    ASSERT_GT(xWindows(), windows) << "no menu opened: " << snapshot("menu", 0, 0, frontWidth, frontHeight);
    closeEditor(editor);
    settle(500);
    EXPECT_LE(xWindows(), windows - 1) << "the menu stays with its editor closed";
    const auto screen = capture(shapeMenuX, shapeMenuY, 200, 200);
    int lit = 0;
    for (const auto p : screen)
        lit += (p & 0xFFFFFFu) != 0 ? 1 : 0;
    EXPECT_EQ(lit, 0) << "something still shows where the menu was: " << snapshot("closed", 0, 0, frontWidth, frontHeight);
    // A key pressed now reaches no menu of a gone editor.
    key("Down");
    key("Return");
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    const int level = parameterIndex("Master Level");
    log.clear();
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end");
}
