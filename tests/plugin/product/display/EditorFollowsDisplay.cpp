// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"): a preset loaded while the editor shows, after another, looks on every page as a
// freshly opened editor shows it (no knob, text, card or tab of the preset before stays).
#include "EditorInputSupport.h"

#include <cmath>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
// The header, the tabs and the pages; the browser's hover and the output display are left out.
constexpr int areaX = 228, areaY = 0, areaWidth = 772, areaHeight = 540;

} // namespace

TEST_F(EditorWindow, EveryPresetLoadedOverAnotherLooksAsInAFreshEditor)
{
    const auto area = [] { return capture(areaX, areaY, areaWidth, areaHeight); };
    // Every other row of the browser, each after the one before it, on one of its first pages.
    for (int row = 0; row < 19; row += 2)
    {
        SCOPED_TRACE(row);
        const int tab = (row / 2) % 3;
        click(rowX, rowY(row));
        settle(200);
        click(tabX(tab), tabY);
        xdotool("mousemove 1590 990");
        settle(300);
        const auto loaded = area();
        const std::string shown = snapshot("loaded-" + std::to_string(row), 0, 0, frontWidth, frontHeight);
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        click(tabX(tab), tabY);
        xdotool("mousemove 1590 990");
        settle(300);
        EXPECT_LT(differing(loaded, area(), 8), 20) << "the page differs from a fresh editor's: " << shown << " vs "
                                                  << snapshot("fresh-" + std::to_string(row), 0, 0, frontWidth, frontHeight);
    }
}
