// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), opened and closed as a user does it the second and the tenth time: twenty times
// over it holds its memory, descriptors and windows; closed in the middle of a drag or a run of
// wheel steps it ends the gesture the host heard begin; closed with a choice's menu open it
// leaves no menu behind.
#include "EditorInputSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
constexpr int frontWidth = 1000, frontHeight = 640;
// Detuned Pad (the browser's row 1) has a wave shape menu on its oscillator page (tab 1).
constexpr int oscillatorTabX = 412, tabY = 73, shapeMenuX = 282, shapeMenuY = 248;

int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd"))
    {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/** The windows the X server holds, mapped or not. */
int xWindows()
{
    const std::string tree = V3Test::run("xwininfo -root -tree 2>/dev/null");
    int n = 0;
    for (std::size_t at = tree.find("0x"); at != std::string::npos; at = tree.find("0x", at + 2))
        ++n;
    return n;
}
} // namespace

TEST_F(EditorWindow, OpenedAndClosedTwentyTimesItHoldsItsMemoryHandlesAndWindows)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const auto cycle = [&](int row) {
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        click(rowX, rowY(row));
    };
    // The first openings fill the caches (skin bitmaps, fonts, the heap's first pages).
    for (int i = 0; i < 3; ++i)
        cycle(i % 2);
    settle(300);
    const int descriptors = openDescriptors();
    const int windows = xWindows();
    const long resident = residentKiB();
    for (int i = 3; i < 20; ++i)
        cycle(i % 2);
    settle(300);
    EXPECT_LE(openDescriptors(), descriptors) << "descriptors grow with each opening";
    EXPECT_LE(xWindows(), windows) << "X windows stay behind closed editors";
    EXPECT_LT(residentKiB() - resident, 24 * 1024) << "memory grows with each opening";
    // The twentieth editor works as the first.
    log.clear();
    dragVertically(levelKnobX, levelKnobY, 40);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end") << snapshot("twentieth", 0, 0, frontWidth, frontHeight);
}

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
