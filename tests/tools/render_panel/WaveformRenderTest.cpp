// "Waveform" rendered by render-panel: a script writes one sine cycle into the item's own
// waveform and the PNG shows it crossing the middle row at the first, middle and last columns;
// the panel-description form shows the item's own parabola.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace WaveformRenderTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;

fs::path testDir(const char* name)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/** Red ink over black: the antialiased curve covers a pixel at least half. */
bool isRed(const Vgui::CColor& p) { return p.red >= 100 && p.green < 40 && p.blue < 40; }

/** Rows of red ink in column x: [top, bottom), -1 when none. */
std::pair<int, int> inkRows(const Vgui::CBitmap& image, int x)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < static_cast<int>(image.getHeight()); ++y)
        if (isRed(image.getPixel(x, y)))
        {
            if (top < 0)
                top = y;
            bottom = y + 1;
        }
    return {top, bottom};
}

/** A 101 x 41 waveform at (10, 5) in a black 130 x 60 panel, red curve, one waveform of its
    own: canvas column i is image column 10 + i (the last one, 100, ends the line at the left
    edge of column 110), the value 0 is the line between image rows 24 and 25. */
constexpr const char* skin = "base.size=130x60\nbase.backgroundColor=#000000\n"
                             "wf.position=[10, 5]\nwf.size=101x41\nwf.numWaveforms=1\nwf.curveColor=#FF0000\n"
                             "wf.backgroundColor=#000000\nwf.borderColor=NONE\n";

struct WaveformRender : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
};

TEST_F(WaveformRender, AOneCycleSineCrossesTheMiddleRowAtItsFirstMiddleAndLastColumns)
{
    const fs::path dir = testDir("render-waveform-sine");
    writeFile(dir / "content/ui/skin.properties", skin);
    writeFile(dir / "content/ui/scripts/main.js",
              "function main() { var p = new Panel('base'); window.addView(p); var w = new Waveform('wf'); p.addView(w);"
              " var n = w.canvasWidth; for (var i = 0; i < n; i++) { w.setSample(0, i, 0);"
              " w.setSample(0, i, Math.sin(2 * Math.PI * i / (n - 1))); } }\n"
              "function whenClosed() {}\n");
    const std::string out = (dir / "sine.png").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--content", (dir / "content").string(), "--out", out}, o, e), 0) << e.str();
    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);

    const auto ink = Probe::boxWhere(*image, [&](int x, int y) { return isRed(image->getPixel(x, y)); });
    ASSERT_FALSE(ink.empty()) << "no curve drawn";
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 111) << "the curve stays on the canvas";
    constexpr int middle = 25; // rows 24 and 25 carry the zero line
    for (const int x : {10, 60, 109}) // canvas columns 0, 50 and 100 (drawn in its left neighbour)
    {
        const auto [top, bottom] = inkRows(*image, x);
        ASSERT_GE(top, 0) << "column " << x << " has no curve";
        EXPECT_LE(top, middle - 1) << "column " << x << " reaches the middle row";
        EXPECT_GE(bottom, middle + 1) << "column " << x << " reaches the middle row";
        EXPECT_GE(top, middle - 2) << "column " << x << " stays at the middle";
        EXPECT_LE(bottom, middle + 3) << "column " << x << " stays at the middle";
    }
    EXPECT_LE(inkRows(*image, 35).first, 7) << "the crest at a quarter cycle";
    EXPECT_GE(inkRows(*image, 85).second, 43) << "the trough at three quarters";
}

TEST_F(WaveformRender, ThePanelDescriptionFormShowsTheItemsOwnParabola)
{
    const fs::path dir = testDir("render-waveform-description");
    writeFile(dir / "skin/skin.properties", std::string(skin) + "root.size=130x60\nroot.backgroundColor=#000000\n");
    writeFile(dir / "panel.json", R"({"class": "root", "items": [{"type": "Waveform", "class": "wf"}]})");
    const std::string out = (dir / "parabola.png").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", (dir / "panel.json").string(), "--skin", (dir / "skin").string(), "--out", out},
                                      o, e),
              0)
        << e.str();
    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    // i^2 / n^2 above the middle and its mirror below: flat at the left, steep at the right.
    const auto left = inkRows(*image, 12), right = inkRows(*image, 109);
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    EXPECT_GE(left.first, 23);
    EXPECT_LE(left.second, 28);
    EXPECT_LE(right.first, 8) << "almost 1 at the last column";
    EXPECT_GE(right.second, 42) << "and its mirror";
}
} // namespace WaveformRenderTests
