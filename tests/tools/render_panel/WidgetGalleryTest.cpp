#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/CFontDesc.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

namespace
{
// The default skin's colours (content/ui/colors.properties and strip.png).
constexpr CColor gBoxColour{0x2F, 0x33, 0x3B, 255};
constexpr CColor gAccentColour{0xF0, 0xB4, 0x3C, 255};
constexpr CColor gHandleColour{0x9A, 0xA0, 0xAA, 255}; // Fader.handleBackgroundColor (dimtext)
constexpr CColor gFrameTwoColour{50, 90, 230, 255};    // strip.png frame 2 (blue)

/** The gallery: every widget type with a skin class of the default skin and a value. */
std::string gallery(double sliderValue)
{
    return R"({"size": "[480, 280]", "class": "Panel", "items": [
  {"type": "VectorBox", "class": "VBox", "position": "[10, 10]", "size": "[60, 30]"},
  {"type": "TextVectorBox", "class": "TextBox", "position": "[80, 10]", "size": "[120, 30]", "text": "Gallery"},
  {"type": "BitmapBox", "class": "Strip", "position": "[210, 10]", "value": 0.5},
  {"type": "Slider", "class": "Fader", "position": "[20, 60]", "size": "[200, 20]", "value": )"
           + std::to_string(sliderValue) + R"(},
  {"type": "VectorKnob", "class": "Dial", "position": "[240, 50]", "size": "[48, 48]", "value": 0.75},
  {"type": "MidiKeyboard", "class": "Keys", "position": "[10, 110]", "value": 60},
  {"type": "VectorKeyboard", "class": "GridKeys", "position": "[10, 190]", "value": 62},
  {"type": "EditableText", "class": "TextBox", "position": "[300, 10]", "size": "[120, 30]", "text": "Edit me"}
]})";
}

/** The matching pixels inside [l, t, r, b). */
template <typename Match>
Probe::Box within(const CBitmap& image, int l, int t, int r, int b, Match match)
{
    return Probe::boxWhere(image, [&](int x, int y) { return x >= l && x < r && y >= t && y < b && match(x, y); });
}

class WidgetGalleryTest : public ::testing::Test
{
protected:
    WidgetGalleryTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "widget-gallery";
        fs::create_directories(dir);
    }

    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    /** Renders the gallery (after events, when given) and loads the PNG. */
    SharedPointer<CBitmap> render(const std::string& name, double sliderValue, const std::string& events = {})
    {
        const auto out = (dir / (name + ".png")).string();
        std::vector<std::string> args{"--panel", write(name + ".json", gallery(sliderValue)), "--skin", V3_UI_SKIN_DIR, "--out", out};
        if (!events.empty())
        {
            args.push_back("--events");
            args.push_back(write(name + "-events.json", events));
        }
        std::ostringstream o, e;
        const int status = Tolvane::runRenderPanel(args, o, e);
        EXPECT_EQ(status, 0) << e.str();
        return CBitmap::fromFile(out);
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    fs::path dir;
};
} // namespace

TEST_F(WidgetGalleryTest, SliderHandleMovesWithTheValueInsideTheSlider)
{
    auto low = render("slider-low", 0.2), high = render("slider-high", 0.8);
    ASSERT_TRUE(low && high);
    const auto a = Probe::boundingBoxOf(*low, gHandleColour, 2), b = Probe::boundingBoxOf(*high, gHandleColour, 2);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The handle travels over the range minus its width: trunc(0.8 x 188) - trunc(0.2 x 188).
    EXPECT_EQ(b.left - a.left, 150 - 37);
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.top, b.top);
    const auto changed = Probe::changedPixels(*low, *high);
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(changed.left, 20);
    EXPECT_GE(changed.top, 60);
    EXPECT_LE(changed.right, 220);
    EXPECT_LE(changed.bottom, 80);
}

TEST_F(WidgetGalleryTest, AMouseDragMovesTheSliderAndNothingElse)
{
    auto still = render("drag-before", 0.2);
    auto dragged = render("drag-after", 0.2, R"([{"mouse":"down","x":63,"y":70},{"mouse":"move","x":150,"y":70},
        {"mouse":"move","x":200,"y":72},{"mouse":"up","x":200,"y":72}])");
    ASSERT_TRUE(still && dragged);
    const auto changed = Probe::changedPixels(*still, *dragged);
    ASSERT_FALSE(changed.empty()) << "the drag moved the handle";
    EXPECT_GE(changed.left, 20);
    EXPECT_GE(changed.top, 60);
    EXPECT_LE(changed.right, 220);
    EXPECT_LE(changed.bottom, 80);
    EXPECT_GT(Probe::boundingBoxOf(*dragged, gHandleColour, 2).left, Probe::boundingBoxOf(*still, gHandleColour, 2).left + 100);
}

TEST_F(WidgetGalleryTest, BitmapBoxAtHalfShowsFrameTwoOfTheStrip)
{
    auto image = render("gallery", 0.2);
    ASSERT_TRUE(image);
    const auto blue = Probe::boundingBoxOf(*image, gFrameTwoColour, 2);
    EXPECT_EQ(blue.left, 210);
    EXPECT_EQ(blue.top, 10);
    EXPECT_EQ(blue.right, 234);
    EXPECT_EQ(blue.bottom, 34);
    EXPECT_EQ(blue.count, 24 * 24) << "one whole frame, no other";
}

TEST_F(WidgetGalleryTest, KnobArcLiesOnlyOnTheSideTheAnglesGive)
{
    auto image = render("gallery", 0.2);
    ASSERT_TRUE(image);
    // Mode 0 at 0.75: from 150 degrees (lower left) counter-clockwise over the top to -75, a
    // quarter past the top on the right. Measured clockwise from the top on screen: 0..75 and
    // 210..360; nothing over the lower right and the bottom.
    const double cx = 264, cy = 74;
    int onTravel = 0, offTravel = 0;
    for (int y = 50; y < 98; ++y)
        for (int x = 240; x < 288; ++x)
            if (Probe::near(image->getPixel(x, y), gAccentColour, 40))
            {
                double a = std::atan2(x + 0.5 - cx, -(y + 0.5 - cy)) * 180 / std::numbers::pi;
                if (a < 0)
                    a += 360;
                if (a > 85 && a < 200)
                    ++offTravel;
                else
                    ++onTravel;
            }
    EXPECT_GT(onTravel, 40) << "the arc is drawn";
    EXPECT_EQ(offTravel, 0) << "no arc over the unreached part of the travel";
}

TEST_F(WidgetGalleryTest, PressedKeysShowThePressedColourInTheirLaidOutRectangles)
{
    auto image = render("gallery", 0.2);
    ASSERT_TRUE(image);
    const auto accent = [&](int x, int y) { return Probe::near(image->getPixel(x, y), gAccentColour, 2); };
    // MidiKeyboard from note 48, white keys 14 wide from x = -1: C4 (60) is the eighth white key,
    // at -1 + 7 x 14 = 97, moved by the item's position (10, 110).
    const auto piano = within(*image, 0, 105, 480, 185, accent);
    ASSERT_FALSE(piano.empty());
    EXPECT_GE(piano.left, 107);
    EXPECT_LE(piano.right, 121);
    EXPECT_GE(piano.top, 110);
    EXPECT_LE(piano.bottom, 170);
    EXPECT_EQ(piano.bottom, 170) << "the white key's lower part, below the black keys";
    // VectorKeyboard on an 8-pixel grid: D4 (62) is 14 semitones from 48: left 14 x 8 - 4 (it
    // reaches under C sharp), right 15 x 8 - 1 + 4, moved by (10, 190).
    const auto grid = within(*image, 0, 185, 480, 280, accent);
    ASSERT_FALSE(grid.empty());
    EXPECT_GE(grid.left, 10 + 14 * 8 - 4);
    EXPECT_LE(grid.right, 10 + 15 * 8 - 1 + 4);
}

TEST_F(WidgetGalleryTest, TextBoxesInkOnlyTheirTextRectangle)
{
    auto image = render("gallery", 0.2);
    ASSERT_TRUE(image);
    for (const int left : {80, 300})
    {
        // TextBox: "textPosition" [4, 0] and padding 2 make the text rectangle (left + 6, 10,
        // left + 118, 40) of the box (left, 10, left + 120, 40).
        const auto ink = within(*image, left, 10, left + 120, 40,
                                [&](int x, int y) { return !Probe::near(image->getPixel(x, y), gBoxColour, 60); });
        ASSERT_FALSE(ink.empty()) << "text at " << left;
        EXPECT_GE(ink.left, left + 6);
        EXPECT_LE(ink.right, left + 118);
        auto font = owned(new CFontDesc("DejaVu Sans", 13));
        const double width = font->getPlatformFont()->getStringWidth(left == 80 ? "Gallery" : "Edit me");
        EXPECT_NEAR(ink.width(), width, 2.0);
    }
    // The rounded vector box: its accent border, but not in the very corner.
    const auto border = within(*image, 10, 10, 70, 40, [&](int x, int y) { return Probe::near(image->getPixel(x, y), gAccentColour, 40); });
    EXPECT_FALSE(border.empty());
    EXPECT_FALSE(Probe::near(image->getPixel(10, 10), gAccentColour, 40)) << "radius 6 rounds the corner";
}

TEST_F(WidgetGalleryTest, OutOfRangeValuesDrawWithoutHarm)
{
    const auto out = (dir / "wild.png").string();
    const auto json = write("wild.json", R"({"size": "[300, 200]", "items": [
  {"type": "MidiKeyboard", "class": "Keys", "position": "[0, 0]", "value": 1e30},
  {"type": "VectorKeyboard", "class": "GridKeys", "position": "[0, 80]", "value": -1e30},
  {"type": "Slider", "class": "Fader", "position": "[0, 150]", "size": "[200, 20]", "value": 1e30},
  {"type": "VectorKnob", "class": "Dial", "position": "[220, 150]", "size": "[40, 40]", "value": -1e30},
  {"type": "BitmapBox", "class": "Strip", "position": "[270, 150]", "value": 1e30},
  {"type": "Unknown", "class": "Dial"}
]})");
    std::ostringstream o, e;
    EXPECT_EQ(Tolvane::runRenderPanel({"--panel", json, "--skin", V3_UI_SKIN_DIR, "--out", out}, o, e), 1);
    EXPECT_NE(e.str().find("unknown item type \"Unknown\""), std::string::npos) << e.str();

    const auto known = write("wild-known.json", R"({"size": "[300, 200]", "items": [
  {"type": "MidiKeyboard", "class": "Keys", "position": "[0, 0]", "value": 1e30},
  {"type": "VectorKeyboard", "class": "GridKeys", "position": "[0, 80]", "value": -1e30},
  {"type": "Slider", "class": "Fader", "position": "[0, 150]", "size": "[200, 20]", "value": 1e30},
  {"type": "VectorKnob", "class": "Dial", "position": "[220, 150]", "size": "[40, 40]", "value": -1e30},
  {"type": "BitmapBox", "class": "Strip", "position": "[270, 150]", "value": 1e30}
]})");
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", known, "--skin", V3_UI_SKIN_DIR, "--out", out}, o, e), 0) << e.str();
    auto image = CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    EXPECT_TRUE(Probe::boundingBoxOf(*image, gAccentColour, 2).empty() || Probe::boundingBoxOf(*image, gAccentColour, 2).top >= 150)
        << "no key shown pressed";
    EXPECT_EQ(Probe::boundingBoxOf(*image, CColor(40, 210, 220, 255), 2).left, 270) << "the strip's last frame";
}
