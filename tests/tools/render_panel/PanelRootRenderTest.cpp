// render-panel through the panel root and the front end: pixels of grids, scripted resizes,
// tab switches and the default front panel, found with the pixel probes.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/CFontDesc.h"
#include "platform/gui/FontRegistry.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

namespace
{
constexpr CColor red{200, 30, 30, 255}, green{30, 200, 30, 255}, blue{30, 30, 200, 255}, yellow{220, 220, 20, 255};

class PanelRootRenderTest : public ::testing::Test
{
protected:
    PanelRootRenderTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel-root";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    int run(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        const int status = Tolvane::runRenderPanel(args, out, err);
        errors = err.str();
        return status;
    }
    static Probe::Box boxOf(const CBitmap& image, const CColor& c) { return Probe::boundingBoxOf(image, c, 2); }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    fs::path dir;
    std::string errors;
};

TEST_F(PanelRootRenderTest, AGridPanelShowsItsFourChildrenInTheirCells)
{
    write("skin/skin.properties", "main.size=200x100\nmain.grid=2x2\nmain.backgroundColor=#000000\n"
                                  "a.size=100x50\na.backgroundColor=#C81E1E\nb.size=100x50\nb.backgroundColor=#1EC81E\n"
                                  "c.size=100x50\nc.backgroundColor=#1E1EC8\nd.size=100x50\nd.backgroundColor=#DCDC14\n");
    const auto panel = write("grid.json", R"({"class":"main","items":[{"type":"Panel","class":"a"},
        {"type":"Panel","class":"b"},{"type":"Panel","class":"c"},{"type":"Panel","class":"d"}]})");
    const auto out = (dir / "grid.png").string();
    ASSERT_EQ(run({"--panel", panel, "--skin", (dir / "skin").string(), "--out", out}), 0) << errors;
    auto image = CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 200);
    const struct
    {
        CColor colour;
        int left, top;
    } cells[] = {{red, 0, 0}, {green, 100, 0}, {blue, 0, 50}, {yellow, 100, 50}};
    for (const auto& cell : cells)
    {
        const auto box = boxOf(*image, cell.colour);
        EXPECT_EQ(box.left, cell.left);
        EXPECT_EQ(box.top, cell.top);
        EXPECT_EQ(box.width(), 100);
        EXPECT_EQ(box.height(), 50);
    }
}

TEST_F(PanelRootRenderTest, AScriptThatResizesAnItemMovesItsPixels)
{
    write("content/ui/skin.properties", "base.size=200x100\nbase.backgroundColor=#000000\n"
                                        "spot.position=10x10\nspot.size=30x20\nspot.backgroundColor=#C81E1E\n");
    write("content/ui/scripts/main.js",
          "function main() { var p = new Panel('base'); window.addView(p); var s = new Panel('spot'); p.addView(s);"
          " s.whenClick = function() { s.x = 100; s.y = 50; s.width = 60; }; }\nfunction whenClosed() {}\n");
    const auto events = write("click.json", R"([{"mouse":"down","x":20,"y":15},{"mouse":"up","x":20,"y":15}])");
    const auto before = (dir / "before.png").string(), after = (dir / "after.png").string();
    const auto content = (dir / "content").string();
    ASSERT_EQ(run({"--content", content, "--out", before}), 0) << errors;
    ASSERT_EQ(run({"--content", content, "--events", events, "--out", after}), 0) << errors;
    auto a = CBitmap::fromFile(before), b = CBitmap::fromFile(after);
    ASSERT_TRUE(a && b);
    const auto was = boxOf(*a, red), is = boxOf(*b, red);
    EXPECT_EQ(was.left, 10);
    EXPECT_EQ(was.top, 10);
    EXPECT_EQ(was.width(), 30);
    EXPECT_EQ(is.left, 100);
    EXPECT_EQ(is.top, 50);
    EXPECT_EQ(is.width(), 60);
    EXPECT_EQ(is.height(), 20);
}

TEST_F(PanelRootRenderTest, AClickSwitchesATabbedPanelToItsSecondTab)
{
    write("content/ui/skin.properties", "tabs.size=120x80\ntabs.backgroundColor=#000000\n"
                                        "one.size=120x80\none.backgroundColor=#C81E1E\n"
                                        "two.size=120x80\ntwo.backgroundColor=#1E1EC8\n");
    write("content/ui/scripts/main.js",
          "function main() { var t = new TabbedPanel('tabs'); window.addView(t); var one = new Panel('one');"
          " var two = new Panel('two'); t.addTab(one); t.addTab(two); t.activeTab = 0;"
          " one.whenClick = function() { t.activeTab = 1; }; }\nfunction whenClosed() {}\n");
    const auto events = write("click.json", R"([{"mouse":"down","x":30,"y":30},{"mouse":"up","x":30,"y":30}])");
    const auto before = (dir / "before.png").string(), after = (dir / "after.png").string();
    const auto content = (dir / "content").string();
    ASSERT_EQ(run({"--content", content, "--out", before}), 0) << errors;
    ASSERT_EQ(run({"--content", content, "--events", events, "--out", after}), 0) << errors;
    auto a = CBitmap::fromFile(before), b = CBitmap::fromFile(after);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(boxOf(*a, red).empty());
    EXPECT_TRUE(boxOf(*a, blue).empty());
    EXPECT_TRUE(boxOf(*b, red).empty()) << "none of the first tab";
    EXPECT_GT(boxOf(*b, blue).count, 60 * 60);
}

TEST_F(PanelRootRenderTest, TheDefaultFrontPanelWritesItsTitleInTheBundledFont)
{
    const std::string content = fs::path(V3_UI_SKIN_DIR).parent_path().string();
    const auto out = (dir / "front.png").string(), log = (dir / "front.log").string();
    ASSERT_EQ(run({"--content", content, "--out", out, "--log", log}), 0) << errors;
    auto image = CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const CColor header{0x1B, 0x1D, 0x22, 255}, accent{0xF0, 0xB4, 0x3C, 255};
    // The title's ink lies in its rectangle (16, 10) to (206, 42) of the header, as wide as the
    // font measures.
    const auto ink = Probe::boxWhere(*image, [&](int x, int y) { return x < 220 && y < 52 && Probe::near(image->getPixel(x, y), accent, 40); });
    ASSERT_FALSE(ink.empty()) << "no title text";
    EXPECT_GE(ink.left, 16);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 42);
    EXPECT_TRUE(FontRegistry::instance().isRegistered("DejaVu Sans"));
    auto font = owned(new CFontDesc("DejaVu Sans", 20, kBoldFace));
    EXPECT_NEAR(ink.width(), font->getPlatformFont()->getStringWidth("V3SPERA"), 3.0);
    EXPECT_GT(Probe::boxWhere(*image, [&](int x, int y) { return x >= 228 && x < 348 && y >= 60 && y < 86 && Probe::near(image->getPixel(x, y), accent, 0); }).count,
              1000)
        << "the first page's tab, selected";
    EXPECT_TRUE(Probe::near(image->getPixel(2, 2), header, 0));
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("eval main();"), std::string::npos);
}

TEST_F(PanelRootRenderTest, ContentWithoutAPanelOrAFolderFails)
{
    const auto out = (dir / "never.png").string();
    EXPECT_EQ(run({"--content", "/nonexistent/content", "--out", out}), 1);
    EXPECT_NE(errors.find("neither a folder"), std::string::npos) << errors;
    write("empty/ui/skin.properties", "x.a=1\n");
    EXPECT_EQ(run({"--content", (dir / "empty").string(), "--out", out}), 1);
    EXPECT_NE(errors.find("built no panel"), std::string::npos) << errors;
    EXPECT_EQ(run({"--content", (dir / "empty").string(), "--panel", "x.json", "--out", out}), 2);
    EXPECT_FALSE(fs::exists(out));
}
} // namespace
