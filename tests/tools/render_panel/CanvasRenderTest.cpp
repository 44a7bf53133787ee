// Canvases rendered offscreen with the raster backend: what a "draw" handler paints shows in
// the pixels, a box blur spreads it by its (clamped) radius, persistence fades earlier frames.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/RecordingDrawContext.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"
#include "tests/ui/panels/PanelTestRig.h"
#include "ui/panels/CustomCanvas.h"
#include "ui/toolkit/OffscreenImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

namespace CanvasRenderTests
{
constexpr CColor red{255, 0, 0, 255};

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

/** Renders a content folder whose main() puts one canvas "cv" (100 x 60 at 20, 10) on a black
    panel, with drawBody as its "draw" handler; returns the PNG's path (empty on failure). */
std::string renderCanvas(const fs::path& dir, const std::string& drawBody, std::string& errors)
{
    writeFile(dir / "content/ui/skin.properties",
              "base.size=160x80\nbase.backgroundColor=#000000\ncv.position=20x10\ncv.size=100x60\n");
    writeFile(dir / "content/ui/scripts/main.js",
              "function main() { var p = new Panel('base'); window.addView(p); var c = new Canvas('cv', -1);"
              " p.addView(c); c.draw = function() { " + drawBody + " }; }\nfunction whenClosed() {}\n");
    const std::string out = (dir / "canvas.png").string();
    std::ostringstream o, e;
    const int status = Tolvane::runRenderPanel({"--content", (dir / "content").string(), "--out", out}, o, e);
    errors = e.str();
    return status == 0 ? out : std::string();
}

struct CanvasRender : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    std::string errors;
};

} // namespace CanvasRenderTests

using CanvasRenderTests::CanvasRender;

TEST_F(CanvasRender, AFilledRectangleShowsExactlyWhereItWasDrawnAndABlurSpreadsIt)
{
    const auto dir = CanvasRenderTests::testDir("render-canvas");
    const auto out = CanvasRenderTests::renderCanvas(dir, "c.setFillColor(255, 0, 0, 255); c.setFrameColor(255, 0, 0, 255);"
                                       " c.drawRect(10, 10, 20, 20);", errors);
    ASSERT_FALSE(out.empty()) << errors;
    auto image = CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const auto box = Probe::boundingBoxOf(*image, CanvasRenderTests::red, 2);
    EXPECT_EQ(box.left, 30); // canvas at 20, rectangle at 10 inside it
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.width(), 20);
    EXPECT_EQ(box.height(), 20);
    EXPECT_EQ(box.count, 400);

    const auto blurredDir = CanvasRenderTests::testDir("render-canvas-blur");
    const auto blurred = CanvasRenderTests::renderCanvas(blurredDir, "c.setFillColor(255, 0, 0, 255); c.setFrameColor(255, 0, 0, 255);"
                                                  " c.drawRect(10, 10, 20, 20); c.blur(3);", errors);
    ASSERT_FALSE(blurred.empty()) << errors;
    auto soft = CBitmap::fromFile(blurred);
    ASSERT_TRUE(soft);
    // The red spreads by the radius on every side of the rectangle, and no further.
    const auto ink = Probe::boxWhere(*soft, [&](int x, int y) { return soft->getPixel(x, y).red > 4; });
    EXPECT_EQ(ink.left, 27);
    EXPECT_EQ(ink.top, 17);
    EXPECT_EQ(ink.right, 53);
    EXPECT_EQ(ink.bottom, 43);
}

// Through the front end: a content script's canvases past the process's total of off-screen
// images are left blank, the others draw, and the render goes on with one "Script Error" box.
TEST_F(CanvasRender, CanvasesPastTheTotalOfOffscreenImagesAreLeftBlankAndTheRenderGoesOn)
{
    using Tolvane::OffscreenImages;
    const auto dir = CanvasRenderTests::testDir("render-canvas-budget");
    CanvasRenderTests::writeFile(dir / "content/ui/skin.properties", "base.size=200x50\nbase.backgroundColor=#000000\n"
                                                                      "cv.size=40x40\n");
    CanvasRenderTests::writeFile(dir / "content/ui/scripts/main.js",
                                 "function main() { var p = new Panel('base'); window.addView(p);"
                                 " for (var i = 0; i < 4; i++) { var c = new Canvas('cv', -1); p.addView(c); c.x = 50 * i;"
                                 " c.draw = function() { this.setFillColor(255, 0, 0, 255); this.setFrameColor(255, 0, 0, 255);"
                                 " this.drawRect(0, 0, 40, 40); }; } }\nfunction whenClosed() {}\n");
    // Room for two canvases.
    const std::uint64_t before = OffscreenImages::heldBytes();
    OffscreenImages::setBudget(before + 2 * OffscreenImages::bytesOf(40, 40));
    const std::string out = (dir / "canvas.png").string();
    std::ostringstream o, e;
    const int status = Tolvane::runRenderPanel({"--content", (dir / "content").string(), "--out", out}, o, e);
    OffscreenImages::setBudget(OffscreenImages::kDefaultBudget);
    ASSERT_EQ(status, 0) << e.str();
    EXPECT_EQ(OffscreenImages::heldBytes(), before) << "the editor gave back every image";
    auto image = CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const auto ink = Probe::boundingBoxOf(*image, CanvasRenderTests::red, 2);
    EXPECT_EQ(ink.count, 2 * 40 * 40) << "two canvases drawn";
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 90);
    const std::string errors = e.str();
    const std::string named = "Canvas \"cv\": its off-screen image of 40 x 40 is not made";
    const auto first = errors.find("Script Error: " + named);
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find("Script Error:", first + 1), std::string::npos) << "one box: " << errors;
}

namespace CanvasRenderTests
{
class CanvasPixels : public PanelTest::Rig
{
protected:
    Tolvane::CustomCanvas* make(const std::string& skinText)
    {
        skin(skinText);
        run("var c = new Canvas('cv', -1); window.addView(c);");
        return native<Tolvane::CustomCanvas>("c");
    }
    /** One view draw after dropping the kept image: the canvas renders anew. */
    Vgui::CBitmap* renderOnce(Tolvane::CustomCanvas* canvas)
    {
        canvas->refresh();
        Vgui::RecordingDrawContext screen;
        canvas->draw(&screen);
        return canvas->getKeptImage();
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
};
} // namespace CanvasRenderTests

using CanvasRenderTests::CanvasPixels;

TEST_F(CanvasPixels, PersistenceFadesAFrameByTheAmountPerRendering)
{
    auto* canvas = make("cv.size=40x40\n");
    run("c.setPersistenceAmount(0.5); var n = 0;"
        " c.draw = function() { if (n++ === 0) { c.setFillColor(255, 0, 0, 255); c.setFrameColor(255, 0, 0, 255);"
        " c.drawRect(10, 10, 20, 20); } };");
    const int expected[] = {255, 128, 64};
    for (int alpha : expected)
    {
        Vgui::CBitmap* image = renderOnce(canvas);
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(image->getPixel(20, 20).alpha, alpha, 3);
        EXPECT_EQ(image->getPixel(5, 5).alpha, 0);
    }

    // Without persistence each rendering starts blank.
    run("c.setPersistenceAmount(0); n = 0;");
    EXPECT_EQ(renderOnce(canvas)->getPixel(20, 20).alpha, 255);
    EXPECT_EQ(renderOnce(canvas)->getPixel(20, 20).alpha, 0);
}

TEST_F(CanvasPixels, BlurRadiusIsClampedTo64)
{
    auto* canvas = make("cv.size=300x20\n");
    run("c.draw = function() { c.setFillColor(255, 0, 0, 255); c.setFrameColor(255, 0, 0, 255);"
        " c.drawRect(0, 0, 20, 20); c.blur(200); };");
    Vgui::CBitmap* image = renderOnce(canvas);
    ASSERT_NE(image, nullptr);
    // At radius 64 the red reaches at most 20 + 64 pixels; radius 200 would reach x = 150.
    EXPECT_GT(image->getPixel(60, 10).alpha, 0);
    EXPECT_EQ(image->getPixel(150, 10).alpha, 0);
}

TEST_F(CanvasPixels, ScriptGeometryIsHeldToTheSkinExtentAndTheCanvasStillDraws)
{
    // 2^30 pixels across made the off-screen image's row size overflow: the draw crashed.
    auto* canvas = make("cv.size=40x40\n");
    run("c.draw = function() { c.setFillColor(255, 0, 0, 255); c.setFrameColor(255, 0, 0, 255); c.drawRect(0, 0, 4, 4); };");
    struct Row
    {
        const char* write;
        const char* read;
        const char* expected;
    };
    const Row rows[] = {
        {"c.x = -2000000000;", "c.x", "-8192"},
        {"c.y = 2000000000;", "c.y", "8192"},
        {"c.x = 0; c.y = 0; c.width = 1073741824;", "c.width", "8192"},
        {"c.height = 1073741824;", "c.height", "8192"},
        {"c.height = 4;", "[c.width, c.height].join()", "8192,4"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run(std::string(row.write) + row.read), row.expected) << row.write;
    Vgui::CBitmap* image = renderOnce(canvas);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 8192);
    EXPECT_EQ(image->getPixel(2, 2).alpha, 255);
}

TEST_F(CanvasPixels, ShapesBeyondAMillionPixelsAreSkippedAndTheRestDraws)
{
    // Each of these crashed the rasteriser or took gigabytes and tens of seconds first.
    auto* canvas = make("cv.size=40x40\n");
    const char* const hostile[] = {
        "c.drawRect(0, 0, 1e30, 1e30);",
        "c.drawEllipse(0, 0, 1e30, 1e30);",
        "c.setScale(1e30, 1e30); c.drawEllipse(0, 0, 10, 10); c.popTransform();",
        "c.setLineWidth(1e30); c.drawLine(0, 0, 10, 10); c.setLineWidth(1);",
        "c.drawText(c.getFont('none'), 'x', 0, 0, 1e30, 1e30, 0, true);",
    };
    for (const char* shape : hostile)
    {
        run(std::string("c.draw = function() { ") + shape
            + " c.setFillColor(0, 0, 255, 255); c.setFrameColor(0, 0, 255, 255); c.drawRect(0, 0, 4, 4); };");
        Vgui::CBitmap* image = renderOnce(canvas);
        ASSERT_NE(image, nullptr) << shape;
        EXPECT_EQ(image->getPixel(2, 2).blue, 255) << shape;
        EXPECT_EQ(image->getPixel(20, 20).alpha, 0) << shape;
    }
}

TEST_F(CanvasPixels, SkinBitmapsReachScriptsWithTheirSizeAndDrawIntoTheCanvas)
{
    // A bitmap from a PNG that this test writes with the render tool's own output.
    const auto dir = CanvasRenderTests::testDir("render-canvas-bitmap");
    std::string errors;
    const auto png = CanvasRenderTests::renderCanvas(dir, "c.setFillColor(255, 0, 0, 255); c.drawRect(0, 0, 100, 60);", errors);
    ASSERT_FALSE(png.empty()) << errors;

    auto* canvas = make("cv.size=40x40\ncv.img=" + png + "\n");
    EXPECT_EQ(run("var b = c.getBitmap('img'); b.width + 'x' + b.height"), "160x80");
    EXPECT_EQ(run("try { b.width = 3; } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: Property does not have getter or setter.");
    run("c.draw = function() { c.drawBitmap(b, 0, 0, 10, 10, 30, 20, 1); };");
    Vgui::CBitmap* image = renderOnce(canvas);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Probe::near(image->getPixel(5, 5), CanvasRenderTests::red, 2));
    EXPECT_EQ(image->getPixel(20, 20).alpha, 0);
}
