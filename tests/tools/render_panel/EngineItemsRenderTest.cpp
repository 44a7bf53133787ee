// Engine-aware items rendered by render-panel on a content folder (the stand-in engine): a
// clicked key turns its pressed colour inside its rectangle and plays its note, and an XY pad
// pressed at its centre sets both parameters and has its hot spot there.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace EngineItemsRenderTests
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

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct EngineItemsRender : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
};

/** A keyboard of five keys from C4 at (10, 10) (C4 spans x 9..29, its lower part y 60..90) and
    a 160 x 120 XY pad at (120, 20) over p0 and p1 with a red 10 x 10 hot spot. */
TEST_F(EngineItemsRender, AClickedKeyShowsItsPressedColourAndAPressedPadItsHotSpot)
{
    const fs::path dir = testDir("render-engine-items");
    writeFile(dir / "content/ui/skin.properties",
              "base.size=300x200\nbase.backgroundColor=#000000\n"
              "kb.position=[10, 10]\nkb.firstNote=60\nkb.numKeys=5\n"
              "kb.whiteKey.size=20x80\nkb.whiteKey.backgroundColor=#FFFFFF\nkb.whiteKey.backgroundColor.selected=#00FF00\n"
              "kb.blackKey.size=12x50\nkb.blackKey.backgroundColor=#202020\n"
              "xy.position=[120, 20]\nxy.size=160x120\nxy.activeRectangle.position=[0, 0]\nxy.activeRectangle.size=160x120\n"
              "hs.size=10x10\nhs.backgroundColor=#FF0000\n");
    writeFile(dir / "content/ui/scripts/main.js",
              "function main() { var p = new Panel('base'); window.addView(p); var k = new Keyboard('kb'); p.addView(k);"
              " var xy = new XYPad('xy', 0, 1); p.addView(xy); var hs = new Panel('hs'); xy.hotspot = hs; }\n"
              "function whenClosed() {}\n");
    const std::string pressed = (dir / "pressed.png").string();
    writeFile(dir / "events.json", "[{\"mouse\":\"down\",\"x\":15,\"y\":80,\"buttons\":2},{\"shot\":\"" + pressed
                                       + "\"},{\"mouse\":\"up\",\"x\":15,\"y\":80,\"buttons\":2},"
                                         "{\"mouse\":\"down\",\"x\":200,\"y\":80,\"buttons\":2},"
                                         "{\"mouse\":\"up\",\"x\":200,\"y\":80,\"buttons\":2}]");
    const std::string out = (dir / "out.png").string();
    const std::string log = (dir / "log.txt").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--content", (dir / "content").string(), "--events", (dir / "events.json").string(),
                                       "--out", out, "--log", log},
                                      o, e),
              0)
        << e.str();

    auto shot = Vgui::CBitmap::fromFile(pressed);
    ASSERT_TRUE(shot);
    const auto green = Probe::boundingBoxOf(*shot, Vgui::CColor{0, 255, 0, 255});
    ASSERT_FALSE(green.empty()) << "the pressed key shows its \"selected\" colour";
    EXPECT_GE(green.left, 9);
    EXPECT_LE(green.right, 29);
    EXPECT_GE(green.top, 10);
    EXPECT_LE(green.bottom, 90);

    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    EXPECT_TRUE(Probe::boundingBoxOf(*image, Vgui::CColor{0, 255, 0, 255}).empty()) << "released: the key's own colour";
    const auto red = Probe::boundingBoxOf(*image, Vgui::CColor{255, 0, 0, 255});
    ASSERT_FALSE(red.empty());
    EXPECT_NEAR((red.left + red.right) / 2.0, 200, 1) << "the hot spot sits at the press";
    EXPECT_NEAR((red.top + red.bottom) / 2.0, 80, 1);

    const std::string text = readFile(log);
    EXPECT_NE(text.find("midi 90 3c 64\nmidi 90 3c 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("set 0 0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("set 1 0.5"), std::string::npos) << text;
}
} // namespace EngineItemsRenderTests
