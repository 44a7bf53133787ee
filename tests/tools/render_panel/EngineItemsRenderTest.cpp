// Engine-aware items rendered by render-panel on a content folder (the stand-in engine): a
// clicked key turns its pressed colour inside its rectangle and plays its note (drawn keys
// and keys drawn from the skin's filmstrips), and an XY pad pressed at its centre sets both
// parameters and has its hot spot there.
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
/** A two-frame strip w wide and 2 h tall: up over down. */
void writeStrip(const fs::path& p, int w, int h, Vgui::CColor up, Vgui::CColor down)
{
    Vgui::CBitmap strip(w, 2 * h);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < w; ++x)
            strip.setPixel(x, y, y < h ? up : down);
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(Vgui::writePng(strip, p.string())) << p;
}

/** Five keys from C4 at (10, 10) drawn from strips: white keys 20 x 80 (C spans x 9..29),
    black keys 12 x 50. */
TEST_F(EngineItemsRender, AKeyboardSkinnedWithBitmapsDrawsThemAndAClickPlaysTheNote)
{
    const Vgui::CColor whiteUp{224, 224, 0, 255}, whiteDown{0, 192, 192, 255}, blackUp{32, 32, 192, 255},
        blackDown{224, 112, 0, 255};
    const fs::path dir = testDir("render-bitmap-keyboard");
    writeStrip(dir / "content/ui/white.png", 20, 80, whiteUp, whiteDown);
    writeStrip(dir / "content/ui/black.png", 12, 50, blackUp, blackDown);
    writeFile(dir / "content/ui/skin.properties",
              "base.size=100x100\nbase.backgroundColor=#000000\n"
              "kb.position=[10, 10]\nkb.firstNote=60\nkb.numKeys=5\n"
              "kb.whiteKey.backgroundBitmap=white.png\nkb.whiteKey.hasHover=false\n"
              "kb.blackKey.backgroundBitmap=black.png\nkb.blackKey.numFrames=2\nkb.blackKey.hasHover=false\n");
    writeFile(dir / "content/ui/scripts/main.js",
              "function main() { var p = new Panel('base'); window.addView(p); p.addView(new Keyboard('kb')); }\n"
              "function whenClosed() {}\n");
    const std::string pressed = (dir / "pressed.png").string();
    writeFile(dir / "events.json", "[{\"mouse\":\"down\",\"x\":15,\"y\":80,\"buttons\":2},{\"shot\":\"" + pressed
                                       + "\"},{\"mouse\":\"up\",\"x\":15,\"y\":80,\"buttons\":2}]");
    const std::string out = (dir / "out.png").string();
    const std::string log = (dir / "log.txt").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--content", (dir / "content").string(), "--events", (dir / "events.json").string(),
                                       "--out", out, "--log", log},
                                      o, e),
              0)
        << e.str();

    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const auto whites = Probe::boundingBoxOf(*image, whiteUp);
    EXPECT_EQ(whites.left, 9) << "C's strip, from the keyboard's left edge less one";
    EXPECT_EQ(whites.right, 69) << "three white keys of 20";
    EXPECT_EQ(whites.top, 10);
    EXPECT_EQ(whites.bottom, 90) << "one frame of the strip";
    const auto blacks = Probe::boundingBoxOf(*image, blackUp);
    EXPECT_EQ(blacks.left, 22) << "C# centred on C's right edge, nudged -1";
    EXPECT_EQ(blacks.right, 56) << "D# centred on D's right edge, nudged +1";
    EXPECT_EQ(blacks.bottom, 60);
    EXPECT_TRUE(Probe::boundingBoxOf(*image, whiteDown).empty()) << "released keys show their upper frame";

    auto shot = Vgui::CBitmap::fromFile(pressed);
    ASSERT_TRUE(shot);
    const auto down = Probe::boundingBoxOf(*shot, whiteDown);
    ASSERT_FALSE(down.empty()) << "the pressed key shows its lower frame";
    EXPECT_GE(down.left, 9);
    EXPECT_LE(down.right, 29) << "C alone";
    EXPECT_TRUE(Probe::boundingBoxOf(*shot, blackDown).empty());

    const std::string text = readFile(log);
    EXPECT_NE(text.find("midi 90 3c 64\nmidi 90 3c 00\n"), std::string::npos) << text;
}
} // namespace EngineItemsRenderTests
