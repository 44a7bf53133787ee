// A script button rendered offscreen through the panel root: each click shows the next frame
// of its filmstrip, inside its own rectangle only, and two clicks bring back the first pixels.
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

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

namespace ButtonRenderTests
{
constexpr CColor red{220, 20, 20, 255}, green{20, 220, 20, 255};

class ButtonRenderTest : public ::testing::Test
{
protected:
    ButtonRenderTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel-button";
        fs::remove_all(dir);
        fs::create_directories(dir / "skin");
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    fs::path dir;
};
} // namespace ButtonRenderTests

using ButtonRenderTests::ButtonRenderTest;

TEST_F(ButtonRenderTest, EachClickShowsTheNextFrameAndTwoClicksReturnToTheFirst)
{
    using ButtonRenderTests::red;
    using ButtonRenderTests::green;
    // A two-frame strip 20 wide: frame 0 red, frame 1 green.
    CBitmap strip(20, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            strip.setPixel(x, y, y < 20 ? red : green);
    ASSERT_TRUE(writePng(strip, (dir / "skin" / "strip.png").string()));
    write("skin/panel.properties", "root.size=60x50\nroot.backgroundColor=#000000\n"
                                   "btn.backgroundBitmap=strip.png\nbtn.numFrames=2\nbtn.position=10x12\nbtn.hasHover=false\n");
    const std::string panel = write("panel.json", R"({"class":"root","items":[{"type":"Button","class":"btn"}]})");
    const std::string click = R"({"mouse":"down","x":20,"y":20},{"mouse":"up","x":20,"y":20})";
    const std::string events = write("events.json", "[{\"shot\":\"" + path("s0.png") + "\"}," + click + ",{\"shot\":\"" +
                                                        path("s1.png") + "\"}," + click + "]");
    std::ostringstream out, err;
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", panel, "--skin", (dir / "skin").string(), "--events", events, "--out",
                                       path("s2.png")},
                                      out, err),
              0)
        << err.str();
    auto s0 = CBitmap::fromFile(path("s0.png")), s1 = CBitmap::fromFile(path("s1.png")), s2 = CBitmap::fromFile(path("s2.png"));
    ASSERT_TRUE(s0 && s1 && s2);

    const auto redBox = Probe::boundingBoxOf(*s0, red, 2);
    EXPECT_EQ(redBox.left, 10);
    EXPECT_EQ(redBox.top, 12);
    EXPECT_EQ(redBox.right, 30) << "one frame: as wide as the strip";
    EXPECT_EQ(redBox.bottom, 32) << "one frame: half the strip's height";
    EXPECT_TRUE(Probe::boundingBoxOf(*s0, green, 2).empty());

    const auto changed = Probe::changedPixels(*s0, *s1);
    EXPECT_EQ(changed.left, 10);
    EXPECT_EQ(changed.top, 12);
    EXPECT_EQ(changed.right, 30);
    EXPECT_EQ(changed.bottom, 32);
    EXPECT_EQ(Probe::boundingBoxOf(*s1, green, 2).left, 10) << "the first click shows frame 1";

    EXPECT_TRUE(Probe::changedPixels(*s0, *s2).empty()) << "the second click brings frame 0 back";
}
