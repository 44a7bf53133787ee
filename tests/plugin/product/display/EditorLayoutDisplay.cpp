// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), laid out as a musician sees it: a window the host makes larger shows the front end
// in its middle with its own background around it, one made smaller scrolls, and neither shows
// black; the tabs after a preset with fewer pages look as a freshly opened editor's; a choice's
// menu opens in the window and takes the setting chosen in it; a window the host resized opens
// again at its size.
#include "EditorWindow.h"

using V3Test::EditorWindow;

namespace
{
// The default front end's layout, in editor pixels: the header's title, the tabs, the preset
// browser's rows (22 pixels apart from y = 90: row 0 Bell Eq Compressor with five pages, row 1
// Detuned Pad with three), and Detuned Pad's first wave shape menu on its oscillator page.
constexpr int frontWidth = 1000, frontHeight = 640;
constexpr int titleX = 16, titleY = 10, titleWidth = 190, titleHeight = 32;
constexpr int tabsX = 228, tabsY = 58, tabsWidth = 764, tabsHeight = 30;
constexpr int rowX = 80;
constexpr int rowY(int row) { return 90 + 22 * row; }
constexpr int tabX(int slot) { return 288 + 124 * slot; }
constexpr int tabY = 73;
constexpr int shapeMenuX = 282, shapeMenuY = 248;

/** Pixels of the pure black of an empty window in a capture. */
int blackIn(const std::vector<juce::uint32>& pixels)
{
    int n = 0;
    for (const juce::uint32 p : pixels)
        n += (p & 0xFFFFFFu) == 0 ? 1 : 0;
    return n;
}
} // namespace

TEST_F(EditorWindow, AWindowTheHostResizesShowsTheFrontEndWithoutBlack)
{
    const auto title = [](int x, int y) { return capture(x + titleX, y + titleY, titleWidth, titleHeight); };
    const auto before = title(0, 0);
    ASSERT_EQ(editor->getWidth(), frontWidth);
    ASSERT_EQ(editor->getHeight(), frontHeight);
    const struct
    {
        const char* what;
        int width, height;
        int frontX, frontY; ///< where the front end's top left is then
    } sizes[] = {{"larger", 1300, 840, 150, 100}, {"smaller, down to the minimum", 800, 512, 0, 0}, {"back", frontWidth, frontHeight, 0, 0}};
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.what);
        editor->setSize(size.width, size.height);
        settle(600);
        ASSERT_EQ(editor->getWidth(), size.width) << "the host could not resize the editor";
        ASSERT_EQ(editor->getHeight(), size.height);
        const auto window = capture(0, 0, size.width, size.height);
        EXPECT_EQ(blackIn(window), 0) << "black space in the window: " << snapshot("resized", 0, 0, size.width, size.height);
        EXPECT_LT(differing(before, title(size.frontX, size.frontY)), 20) << "the front end is not where it should stand: "
                                                                          << snapshot("placed", 0, 0, size.width, size.height);
    }
}

TEST_F(EditorWindow, TheTabsAfterAPresetWithFewerPagesAreAFreshEditorsTabs)
{
    // Bell Eq Compressor fills five pages; its fourth tab (Effects) is shown when Detuned Pad,
    // with three, is chosen.
    click(rowX, rowY(0));
    settle(300);
    click(tabX(3), tabY);
    click(rowX, rowY(1));
    settle(300);
    xdotool("mousemove 1200 900");
    settle(200);
    const auto switched = capture(tabsX, tabsY, tabsWidth, tabsHeight);
    const std::string shown = snapshot("switched", 0, 0, frontWidth, frontHeight);
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    const auto fresh = capture(tabsX, tabsY, tabsWidth, tabsHeight);
    EXPECT_LT(differing(switched, fresh), 20) << "a tab of the preset before stays: " << shown;
}

TEST_F(EditorWindow, AChoicesMenuOpensInTheWindowAndTakesTheChosenSetting)
{
    click(rowX, rowY(1));
    settle(300);
    click(tabX(1), tabY);
    xdotool("mousemove 1200 900");
    settle(200);
    const auto menuBox = [] { return capture(shapeMenuX - 40, shapeMenuY - 12, 80, 24); };
    const auto before = menuBox();
    click(shapeMenuX, shapeMenuY);
    // The menu is a window of its own at the pointer; the keys move in it and choose its first
    // shape (Saw, the preset's, is not the first).
    key("Down");
    key("Return");
    xdotool("mousemove 1200 900");
    settle(300);
    EXPECT_GT(differing(before, menuBox()), 20) << "the menu chose no other shape: " << snapshot("menu", 0, 0, frontWidth, frontHeight);
    // Opened again and left with Escape, it keeps the shape chosen.
    const auto chosen = menuBox();
    click(shapeMenuX, shapeMenuY);
    key("Escape");
    xdotool("mousemove 1200 900");
    settle(300);
    EXPECT_LT(differing(chosen, menuBox()), 20) << "Escape changed the shape";
}

TEST_F(EditorWindow, AWindowTheHostResizedOpensAgainAtThatSize)
{
    editor->setSize(1100, 700);
    settle(600);
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    settleUntil([&] { return editor->getWidth() == 1100; }, 2000);
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 700);
    const auto window = capture(0, 0, 1100, 700);
    EXPECT_EQ(blackIn(window), 0) << "black space in the window: " << snapshot("reopened", 0, 0, 1100, 700);
}
