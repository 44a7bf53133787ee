// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), changed under the user while it shows: a window the host makes 1 × 1 or huge, or
// a content scale the host changes, comes back whole; a value field the keyboard leaves mid-edit
// is left as Escape leaves it and takes no more keys; a knob dragged while the host's automation
// moves it ends showing the value the host has; a menu open while the host restores a state
// closes; an open value field moves with its box when the host resizes the window, and ends when
// its page scrolls.
#include "EditorInputSupport.h"

#include <cmath>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

TEST_F(EditorWindow, AWindowTheHostMakesTinyOrHugeComesBackWhole)
{
    xdotool("mousemove 1590 990");
    settle(200);
    const auto before = capture(0, 0, frontWidth, frontHeight);
    const struct
    {
        const char* what;
        int width, height;
    } sizes[] = {{"1 x 1", 1, 1}, {"huge", 12000, 9000}, {"1 x 1 again", 1, 1}, {"back", frontWidth, frontHeight}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.what);
        editor->setSize(size.width, size.height);
        settle(800);
        EXPECT_TRUE(editor->isShowing());
    }
    EXPECT_EQ(editor->getWidth(), frontWidth);
    EXPECT_EQ(editor->getHeight(), frontHeight);
    EXPECT_LT(differing(before, capture(0, 0, frontWidth, frontHeight)), 200)
        << "not the picture from before: " << snapshot("back", 0, 0, frontWidth, frontHeight);
    // And it still takes the mouse where it shows its knobs.
    const int level = parameterIndex("Master Level");
    log.clear();
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end");
    // Closed at 1 x 1, it opens again at its smallest size at least.
    editor->setSize(1, 1);
    settle(500);
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    settle(500);
    EXPECT_GE(editor->getWidth(), 800);
    EXPECT_GE(editor->getHeight(), 512);
}

TEST_F(EditorWindow, AValueFieldTheKeyboardLeavesMidEditIsLeftAsEscapeLeavesIt)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    xdotool("mousemove 1590 990");
    settle(200);
    const auto box = [] { return capture(levelValueX - 40, levelValueY - 10, 80, 20); };
    const auto shown = box();
    const juce::String before = parameterText(level);
    // A window of the host's own beside the editor, where the user clicks next.
    juce::Component other;
    other.setWantsKeyboardFocus(true);
    other.setBounds(1200, 100, 200, 200);
    other.addToDesktop(0);
    other.setVisible(true);
    settle(300);

    click(levelValueX, levelValueY);
    type("-12");
    ASSERT_GT(differing(shown, box()), 0) << "the field did not open";
    click(1300, 200); // the keyboard goes to the host's window
    xdotool("mousemove 1590 990");
    settle(300);
    // Only Return takes a typed text (a name typed for Save saves nothing unless it is pressed).
    EXPECT_EQ(parameterText(level), before);
    EXPECT_EQ(gestureWords(log.events(), level), "");
    EXPECT_LT(differing(shown, box(), 4), 4) << "the field keeps the typed text: " << snapshot("left", 0, 0, frontWidth, frontHeight);
    // Keys typed now are the host window's.
    type("3");
    key("Return");
    EXPECT_EQ(parameterText(level), before) << "keys after the field lost the keyboard still reach it";
    EXPECT_EQ(gestureWords(log.events(), level), "");
    other.removeFromDesktop();
}

TEST_F(EditorWindow, AnOpenValueFieldMovesWithItsBoxWhenTheHostResizes)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    xdotool("mousemove 1590 990");
    settle(200);
    const auto box = [](int dx, int dy) { return capture(levelValueX - 44 + dx, levelValueY - 9 + dy, 88, 18); };
    const auto row = box(-150, -100); // the browser's first row, which will stand where the box is
    click(levelValueX, levelValueY);
    type("-6");
    xdotool("mousemove 1590 990");
    settle(200);
    const auto typed = box(0, 0);
    // Larger, the window shows the front end 150 and 100 pixels further in: the field goes along.
    editor->setSize(1300, 840);
    settle(600);
    EXPECT_LT(differing(typed, box(150, 100), 8), 80) << "the field (its caret aside) is not over its box: " << snapshot("resized", 0, 0, 1300, 840);
    EXPECT_LT(differing(row, box(0, 0), 8), 20) << "the field stays where its box was";
    key("Return");
    EXPECT_EQ(parameterText(level), "-6.0 dB");
}

TEST_F(EditorWindow, AChoicesMenuOpenWhileTheHostRestoresAStateCloses)
{
    // The state of String Split; then Detuned Pad, whose wave shape menu (its oscillator page)
    // is open when the host puts String Split back: the pages are built anew without that menu.
    click(rowX, rowY(15));
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    click(rowX, rowY(1));
    click(oscillatorTabX, tabY);
    xdotool("mousemove " + std::to_string(shapeMenuX) + " " + std::to_string(shapeMenuY));
    settle(300);
    const auto before = capture(shapeMenuX, shapeMenuY, 300, 300);
    click(shapeMenuX, shapeMenuY);
    ASSERT_GT(differing(before, capture(shapeMenuX, shapeMenuY, 300, 300)), 500) << "no menu opened";
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settle(600);
    xdotool("mousemove 1590 990");
    settle(300);
    const auto page = capture(shapeMenuX, shapeMenuY, 300, 300);
    const std::string shown = snapshot("restored", 0, 0, frontWidth, frontHeight);
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    click(oscillatorTabX, tabY);
    xdotool("mousemove 1590 990");
    settle(300);
    EXPECT_LT(differing(page, capture(shapeMenuX, shapeMenuY, 300, 300), 8), 20)
        << "the menu of the preset before stays open over the restored one: " << shown;
}

TEST_F(EditorWindow, AValueFieldOpenWhileItsPageScrollsEndsAsEscapeEndsIt)
{
    // String Split's oscillator page scrolls; its first Level field is open as the wheel
    // scrolls the page until the box is out of sight.
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    click(rowX, rowY(15));
    click(oscillatorTabX, tabY);
    xdotool("mousemove 1590 990");
    settle(300);
    const auto tabs = [] { return capture(228, 40, 300, 50); };
    const auto shownTabs = tabs();
    log.clear();
    click(levelValueX, levelValueY);
    type("-6");
    wheel(900, 300, -16);
    xdotool("mousemove 1590 990");
    settle(300);
    EXPECT_LT(differing(shownTabs, tabs(), 8), 20) << "the field stands over the tabs: " << snapshot("scrolled", 0, 0, frontWidth, frontHeight);
    key("Return");
    EXPECT_EQ(log.events().size(), 0u) << "the field took the text typed before the scroll";
}

TEST_F(EditorWindow, AKnobDraggedWhileTheHostAutomatesItShowsTheValueTheHostHas)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    auto* parameter = plugin->getParameters()[level];
    xdotool("mousemove " + std::to_string(levelKnobX) + " " + std::to_string(levelKnobY));
    settle(60);
    xdotool("mousedown 1");
    settle(60);
    int dy = 0;
    const auto move = [&](int steps) {
        for (int i = 0; i < steps; ++i)
        {
            dy += 4;
            xdotool("mousemove " + std::to_string(levelKnobX) + " " + std::to_string(levelKnobY + dy));
            settle(15);
        }
    };
    move(4);
    // The host's automation writes while the user holds the knob.
    parameter->setValueNotifyingHost(0.2f);
    settle(200);
    move(3);
    parameter->setValueNotifyingHost(0.9f);
    settle(200);
    xdotool("mouseup 1");
    settle(300);
    xdotool("mousemove 1590 990");
    settle(300);
    const auto knob = capture(levelKnobX - 40, levelKnobY - 30, 80, 80);
    const juce::String shown = parameterText(level);
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(parameterText(level), shown);
    EXPECT_LT(differing(knob, capture(levelKnobX - 40, levelKnobY - 30, 80, 80)), 10)
        << "the knob and its text are not the host's value " << shown << ": " << snapshot("knob", 0, 0, frontWidth, frontHeight);
}

TEST_F(EditorWindow, TheHostsScaleChangedWhileOpenAndBackShowsThePictureFromBefore)
{
    xdotool("mousemove 1590 990");
    settle(200);
    const auto before = capture(0, 0, frontWidth, frontHeight);
    for (const float s : {1.25f, 0.75f, 1.5f, 1.0f})
    {
        SCOPED_TRACE(s);
        editor->setScaleFactor(s);
        settle(600);
        EXPECT_EQ(editor->getWidth(), static_cast<int>(std::lround(frontWidth * s)));
        EXPECT_EQ(editor->getHeight(), static_cast<int>(std::lround(frontHeight * s)));
    }
    EXPECT_LT(differing(before, capture(0, 0, frontWidth, frontHeight)), 200)
        << "not the picture from before: " << snapshot("rescaled", 0, 0, frontWidth, frontHeight);
}
