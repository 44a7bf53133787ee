// "MidiInputLed" rendered by render-panel on a content folder: the stand-in engine's MIDI
// activity lights the LED's second frame inside the LED's rectangle, and its end darkens it;
// the tool refuses an activity step it cannot deliver.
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

namespace MidiInputLedRenderTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;

constexpr Vgui::CColor dark{60, 20, 20, 255}, lit{20, 230, 40, 255};

struct MidiInputLedRender : ::testing::Test
{
    MidiInputLedRender()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-midi-led";
        fs::remove_all(dir);
        fs::create_directories(dir / "content/ui/scripts");
    }
    void write(const fs::path& p, const std::string& text) const { std::ofstream(dir / p, std::ios::binary) << text; }
    std::string path(const char* name) const { return (dir / name).string(); }

    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    fs::path dir;
};

TEST_F(MidiInputLedRender, ActivityLightsTheLedInsideItsRectangleAndItsEndDarkensIt)
{
    // A 12 x 24 strip: frame 0 dark red, frame 1 green; the LED sits at (10, 8).
    Vgui::CBitmap strip(12, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 12; ++x)
            strip.setPixel(x, y, y < 12 ? dark : lit);
    ASSERT_TRUE(Vgui::writePng(strip, (dir / "content/ui/led.png").string()));
    write("content/ui/skin.properties", "base.size=60x40\nbase.backgroundColor=#000000\n"
                                        "led.backgroundBitmap=led.png\nled.numFrames=2\nled.position=[10, 8]\nled.hasHover=false\n");
    write("content/ui/scripts/main.js", "function main() { var p = new Panel('base'); window.addView(p);"
                                        " var l = new MidiInputLed('led'); p.addView(l); }\nfunction whenClosed() {}\n");
    write("events.json", "[{\"shot\":\"" + path("dark.png") + "\"},{\"midiActivity\":true},{\"shot\":\"" + path("lit.png")
                             + "\"},{\"midiActivity\":false}]");
    std::ostringstream out, err;
    ASSERT_EQ(Tolvane::runRenderPanel({"--content", path("content"), "--events", path("events.json"), "--out", path("after.png")},
                                      out, err),
              0)
        << err.str();

    auto before = Vgui::CBitmap::fromFile(path("dark.png"));
    auto shown = Vgui::CBitmap::fromFile(path("lit.png"));
    auto after = Vgui::CBitmap::fromFile(path("after.png"));
    ASSERT_TRUE(before && shown && after);
    for (auto* image : {before.get(), after.get()})
    {
        EXPECT_TRUE(Probe::boundingBoxOf(*image, lit).empty()) << "dark before and after the activity";
        const auto box = Probe::boundingBoxOf(*image, dark);
        EXPECT_EQ(box.left, 10);
        EXPECT_EQ(box.top, 8);
    }
    const auto box = Probe::boundingBoxOf(*shown, lit);
    ASSERT_FALSE(box.empty()) << "the lit frame shows";
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 8);
    EXPECT_EQ(box.right, 22);
    EXPECT_EQ(box.bottom, 20) << "one frame high, inside the LED's rectangle";
    EXPECT_TRUE(Probe::boundingBoxOf(*shown, dark).empty());
}

TEST_F(MidiInputLedRender, AnActivityStepNeedsTheStandInEngineAndABoolean)
{
    write("panel.json", R"({"class":"root","items":[{"type":"MidiInputLed","class":"led"}]})");
    write("events.json", R"([{"midiActivity":true}])");
    std::ostringstream out, err;
    EXPECT_EQ(Tolvane::runRenderPanel({"--panel", path("panel.json"), "--events", path("events.json"), "--out", path("x.png"),
                                       "--size", "20x20"},
                                      out, err),
              1);
    EXPECT_NE(err.str().find("event 1: midiActivity steps need --content and true or false"), std::string::npos) << err.str();

    write("content/ui/scripts/main.js", "function main() { window.addView(new MidiInputLed('led')); }\nfunction whenClosed() {}\n");
    write("events.json", R"([{"midiActivity":"yes"}])");
    std::ostringstream out2, err2;
    EXPECT_EQ(Tolvane::runRenderPanel({"--content", path("content"), "--events", path("events.json"), "--out", path("y.png"),
                                       "--size", "20x20"},
                                      out2, err2),
              1);
    EXPECT_NE(err2.str().find("midiActivity steps need"), std::string::npos) << err2.str();
}
} // namespace MidiInputLedRenderTests
