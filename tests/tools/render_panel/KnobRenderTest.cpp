// Knobs and faders rendered offscreen through the front end: a drag changes the parameter
// and repaints only inside the dragged item's own rectangle.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

namespace KnobRenderTests
{
constexpr CColor red{255, 0, 0, 255};

class KnobRenderTest : public ::testing::Test
{
protected:
    KnobRenderTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel-knob";
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A knob (tag 0) at (20, 20) and a fader (tag 1) at (120, 30) on a black panel.
        write("content/ui/skin.properties",
              "base.size=240x120\nbase.backgroundColor=#000000\n"
              "kn.position=20x20\nkn.size=60x60\nkn.numSteps=100\nkn.arcColor=#FF0000\nkn.arcLineWidth=4\n"
              "kn.arcInsetX=4\nkn.arcInsetY=4\nkn.discBackgroundColor=#303030\nkn.discInsetX=10\nkn.discInsetY=10\n"
              "kn.markColor=#00FF00\nkn.markWidth=2\nkn.markLength=20\nkn.hasHover=false\n"
              "fa.position=120x30\nfa.size=104x20\nfa.handleSize=[8, 20]\nfa.backgroundColor=#202020\n"
              "fa.borderColor=#404040\nfa.fillColor=#2040C0\nfa.handleBackgroundColor=#E0E0E0\n"
              "fa.handleBorderColor=#E0E0E0\nfa.hasHover=false\n");
        write("content/ui/scripts/main.js",
              "function main() { var p = new Panel('base'); window.addView(p);"
              " p.addView(new Knob('kn', 0)); p.addView(new Fader('fa', 1)); }\nfunction whenClosed() {}\n"
              "function beginEdit(tag) {}\nfunction endEdit(tag) {}\n");
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    /** Renders the content after the events (none when empty); the image, or null. */
    SharedPointer<CBitmap> render(const std::string& name, const std::string& events, std::string* log = nullptr)
    {
        std::vector<std::string> args{"--content", (dir / "content").string(), "--out", (dir / (name + ".png")).string()};
        if (!events.empty())
        {
            args.push_back("--events");
            args.push_back(write(name + ".json", events));
        }
        if (log != nullptr)
        {
            args.push_back("--log");
            args.push_back((dir / (name + ".log")).string());
        }
        std::ostringstream out, err;
        if (Tolvane::runRenderPanel(args, out, err) != 0)
        {
            ADD_FAILURE() << err.str();
            return {};
        }
        if (log != nullptr)
        {
            std::ifstream in(dir / (name + ".log"));
            log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return CBitmap::fromFile((dir / (name + ".png")).string());
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    fs::path dir;
};
} // namespace KnobRenderTests

using KnobRenderTests::KnobRenderTest;

TEST_F(KnobRenderTest, ADraggedKnobRepaintsOnlyInsideItsRectangle)
{
    auto before = render("before", "");
    std::string log;
    // 50 pixels up with a drag distance of 100: from 0 to 0.5.
    auto after = render("after", R"([{"mouse":"down","x":50,"y":50},{"mouse":"move","x":50,"y":30},
        {"mouse":"move","x":50,"y":0},{"mouse":"up","x":50,"y":0}])", &log);
    ASSERT_TRUE(before && after);
    const auto changed = Probe::changedPixels(*before, *after, 8);
    ASSERT_FALSE(changed.empty()) << "the knob at 0.5 looks like the knob at 0";
    EXPECT_GE(changed.left, 20);
    EXPECT_GE(changed.top, 20);
    EXPECT_LE(changed.right, 80);
    EXPECT_LE(changed.bottom, 80);
    // The value arc grows from the minimum towards the top: more red, and red up to the top.
    const auto arcBefore = Probe::boundingBoxOf(*before, KnobRenderTests::red, 40),
               arcAfter = Probe::boundingBoxOf(*after, KnobRenderTests::red, 40);
    EXPECT_GT(arcAfter.count, arcBefore.count);
    EXPECT_LT(arcAfter.top, 30);
    EXPECT_NE(log.find("set 0 0.5"), std::string::npos) << log;
}

TEST_F(KnobRenderTest, ADraggedFaderMovesItsHandleInsideItsRectangle)
{
    auto before = render("fader-before", "");
    std::string log;
    auto after = render("fader-after", R"([{"mouse":"down","x":172,"y":40},{"mouse":"up","x":172,"y":40}])", &log);
    ASSERT_TRUE(before && after);
    const auto changed = Probe::changedPixels(*before, *after, 8);
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(changed.left, 120);
    EXPECT_GE(changed.top, 30);
    EXPECT_LE(changed.right, 224);
    EXPECT_LE(changed.bottom, 50);
    const CColor handle{0xE0, 0xE0, 0xE0, 255};
    EXPECT_LT(Probe::boundingBoxOf(*before, handle, 4).left, 130) << "at 0 the handle sits at the left end";
    EXPECT_GT(Probe::boundingBoxOf(*after, handle, 4).left, 160);
    EXPECT_NE(log.find("set 1 0.5"), std::string::npos) << log;
}

TEST_F(KnobRenderTest, ANewParameterValueRedrawsTheKnobAndItsDisplayerOnly)
{
    // A displayer of the knob's parameter at (20, 84), in the bundled font, white on black.
    fs::create_directories(dir / "content/ui/fonts");
    fs::copy_file(fs::path(V3_UI_SKIN_DIR) / "fonts/DejaVuSans.ttf", dir / "content/ui/fonts/DejaVuSans.ttf");
    write("content/ui/display.properties", "pd.position=20x84\npd.size=120x24\npd.font=DejaVu Sans-14\n"
                                           "pd.foregroundColor=#FFFFFF\npd.align=left\n");
    write("content/ui/scripts/main.js",
          "function main() { var p = new Panel('base'); window.addView(p);"
          " p.addView(new Knob('kn', 0)); p.addView(new Fader('fa', 1)); p.addView(new ParameterDisplayer('pd', 0)); }\n"
          "function whenClosed() {}\nfunction beginEdit(tag) {}\nfunction endEdit(tag) {}\n");
    auto before = render("display-before", "");
    auto after = render("display-after", R"([{"mouse":"down","x":50,"y":50},{"mouse":"move","x":50,"y":0},
        {"mouse":"up","x":50,"y":0}])");
    ASSERT_TRUE(before && after);
    const CColor white{255, 255, 255, 255};
    // "0.00", then "0.50": ink of the text inside the displayer's rectangle only.
    const auto text = Probe::boundingBoxOf(*before, white, 20);
    ASSERT_FALSE(text.empty()) << "no displayed text";
    EXPECT_GE(text.left, 20);
    EXPECT_GE(text.top, 84);
    EXPECT_LE(text.right, 140);
    EXPECT_LE(text.bottom, 108);
    const auto outsideKnob = Probe::boxWhere(*after, [&](int x, int y) {
        const CColor p = before->getPixel(x, y), q = after->getPixel(x, y);
        const bool inKnob = x >= 20 && x < 80 && y >= 20 && y < 80;
        return !inKnob && (std::abs(p.red - q.red) > 8 || std::abs(p.green - q.green) > 8 || std::abs(p.blue - q.blue) > 8);
    });
    ASSERT_FALSE(outsideKnob.empty()) << "the displayer did not show the new value";
    EXPECT_GE(outsideKnob.left, 20);
    EXPECT_GE(outsideKnob.top, 84);
    EXPECT_LE(outsideKnob.right, 140);
    EXPECT_LE(outsideKnob.bottom, 108);
}
