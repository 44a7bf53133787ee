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
// The default skin's colours (content/ui/colors.properties).
constexpr CColor panelColour{0x23, 0x26, 0x2C, 255};
constexpr CColor boxColour{0x2F, 0x33, 0x3B, 255};
constexpr CColor accentColour{0xF0, 0xB4, 0x3C, 255};

class RenderPanelTest : public ::testing::Test
{
protected:
    RenderPanelTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel";
        fs::create_directories(dir);
    }

    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    int run(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        const int status = Tolvane::runRenderPanel(args, out, err);
        errors = err.str();
        return status;
    }

    SharedPointer<CBitmap> load(const std::string& path) { return CBitmap::fromFile(path); }

    juce::ScopedJuceInitialiser_GUI juceGui;
    JuceGraphicsFactory graphics;
    fs::path dir;
    std::string errors;
};

const char* panel = R"({"size": "[200, 120]", "class": "Panel", "items": [
  {"type": "box", "class": "Box", "position": "[20, 30]", "size": "[80, 50]"},
  {"type": "label", "class": "Label", "position": "[110, 10]", "size": "[85, 30]", "text": "Skin"}
]})";
} // namespace

TEST_F(RenderPanelTest, ABoxInASkinColourIsFoundAtItsRectangle)
{
    const auto out = (dir / "box.png").string();
    ASSERT_EQ(run({"--panel", write("box.json", panel), "--skin", V3_UI_SKIN_DIR, "--out", out}), 0) << errors;
    auto image = load(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 200);
    EXPECT_EQ(image->getHeight(), 120);
    // The box's inside is its background; its one-unit border is drawn over the edge pixels.
    const auto box = Probe::boundingBoxOf(*image, boxColour);
    EXPECT_NEAR(box.left, 21, 1);
    EXPECT_NEAR(box.top, 31, 1);
    EXPECT_NEAR(box.right, 99, 1);
    EXPECT_NEAR(box.bottom, 79, 1);
    EXPECT_TRUE(Probe::near(image->getPixel(5, 5), panelColour, 0)) << "the panel background";
}

TEST_F(RenderPanelTest, AClickChangesPixelsOnlyInsideTheClickedView)
{
    const auto json = write("click.json", panel);
    const auto before = (dir / "before.png").string(), after = (dir / "after.png").string();
    const auto events = write("click-events.json", R"([{"mouse":"down","x":40,"y":50},{"mouse":"up","x":40,"y":50},{"clock":100}])");
    ASSERT_EQ(run({"--panel", json, "--skin", V3_UI_SKIN_DIR, "--out", before}), 0) << errors;
    ASSERT_EQ(run({"--panel", json, "--skin", V3_UI_SKIN_DIR, "--events", events, "--out", after}), 0) << errors;
    auto a = load(before), b = load(after);
    ASSERT_TRUE(a && b);
    const auto changed = Probe::changedPixels(*a, *b);
    ASSERT_FALSE(changed.empty()) << "the click selected the box";
    EXPECT_GE(changed.left, 20);
    EXPECT_GE(changed.top, 30);
    EXPECT_LE(changed.right, 100);
    EXPECT_LE(changed.bottom, 80);
    EXPECT_FALSE(Probe::boundingBoxOf(*b, accentColour).empty()) << "the selected look";
}

TEST_F(RenderPanelTest, ALabelInksOnlyItsRectangleAsWideAsTheBundledFontMeasures)
{
    const auto out = (dir / "label.png").string();
    const auto json = write("label.json", R"({"size": "[220, 60]", "items": [
        {"type": "label", "class": "Label", "position": "[10, 10]", "size": "[200, 40]", "text": "Hello V3SPERA", "font": "arial-14"}]})");
    ASSERT_EQ(run({"--panel", json, "--skin", V3_UI_SKIN_DIR, "--out", out}), 0) << errors;
    auto image = load(out);
    ASSERT_TRUE(image);
    const CColor background = panelColour; // a description without a class gets the "Panel" look
    const auto ink = Probe::inkBounds(*image, background, 60);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(Probe::inkOutside(*image, background, 10, 10, 210, 50, 8), 0) << "ink only inside the text rectangle";

    // The skin's fonts/ registered DejaVu Sans; "arial" resolves to it, not to a system fallback.
    EXPECT_TRUE(FontRegistry::instance().isRegistered("DejaVu Sans"));
    EXPECT_EQ(FontRegistry::instance().resolveFamily("arial"), "DejaVu Sans");
    auto font = owned(new CFontDesc("arial", 14));
    const double measured = font->getPlatformFont()->getStringWidth("Hello V3SPERA");
    EXPECT_NEAR(ink.width(), measured, 2.0);
}

TEST_F(RenderPanelTest, ScaleMultipliesScaledPointsAndTheLogRecordsTheCalls)
{
    const auto out = (dir / "scaled.png").string(), log = (dir / "calls.log").string();
    const auto json = write("scaled.json", R"({"size": "100x60", "items": [
        {"type": "box", "class": "Box", "position": "10x10", "size": "20x10"}]})");
    ASSERT_EQ(run({"--panel", json, "--skin", V3_UI_SKIN_DIR, "--scale", "1.5", "--prefix", "2x/", "--out", out, "--log", log}), 0)
        << errors;
    auto image = load(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 150);
    const auto box = Probe::boundingBoxOf(*image, boxColour);
    EXPECT_NEAR(box.left, 16, 1);
    EXPECT_NEAR(box.right, 44, 1);
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "drawRect 0 0 150 90 filled | fill=35,38,44,255 mode=aliased");
}

TEST_F(RenderPanelTest, BadInputGivesAClearErrorAndNonZeroStatus)
{
    const auto out = (dir / "never.png").string();
    fs::remove(out);
    const struct
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--bogus"}, 2, "unknown option \"--bogus\""},
        {{"--panel"}, 2, "--panel expects a value"},
        {{"--out", out}, 2, "--panel is required"},
        {{"--panel", "x.json", "--out", out, "--scale", "0"}, 2, "--scale expects a number above 0"},
        {{"--panel", "x.json", "--out", out, "--size", "10y10"}, 2, "--size expects WxH"},
        {{"--panel", "/nonexistent/panel.json", "--out", out}, 1, "cannot read the panel description"},
        {{"--panel", write("bad.json", "{\"items\": [ {\"type\": "), "--out", out}, 1, "is not JSON"},
        {{"--panel", write("unknown.json", R"({"items": [{"type": "knob"}]})"), "--out", out}, 1, "unknown item type \"knob\""},
        {{"--panel", write("deep.json", R"({"items": [{"type": "box", "size": "[999999, 5]"}]})"), "--out", out}, 1, "out of range"},
        {{"--panel", write("ok.json", panel), "--skin", "/nonexistent/skin.zip", "--out", out}, 1, "neither a folder"},
        {{"--panel", write("ok2.json", panel), "--events", write("ev.json", "{}"), "--out", out}, 1, "must be a JSON array"},
        {{"--panel", write("ok3.json", panel), "--out", "/nonexistent/dir/x.png"}, 1, "cannot write"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(run(c.args), c.status) << c.message;
        EXPECT_NE(errors.find(c.message), std::string::npos) << "got: " << errors;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(RenderPanelTest, TheProgramRendersTheShippedSkinAndRefusesMalformedInput)
{
    const auto json = write("program.json", panel);
    const auto out = (dir / "program.png").string();
    const std::string program = V3_RENDER_PANEL;
    EXPECT_EQ(std::system((program + " --panel " + json + " --skin " + V3_CONTENT_UI_DIR + " --out " + out + " 2>/dev/null").c_str()), 0);
    EXPECT_TRUE(load(out));
    const int bad = std::system((program + " --panel " + write("malformed.json", "[1, 2") + " --out " + out + " 2>/dev/null").c_str());
    EXPECT_NE(bad, 0);
    EXPECT_EQ(std::system((program + " --help >/dev/null").c_str()), 0);
}

// Frame mode: the editor frame of a plug-in editor around the panel ----

TEST_F(RenderPanelTest, FrameModeCentresAModalPanelOverTheObscurer)
{
    const auto out = (dir / "modal.png").string();
    const auto events = write("modal-events.json", R"([{"modal":{"width":100,"height":50,"color":"#DC1E1E"}}])");
    ASSERT_EQ(run({"--panel", write("modal.json", panel), "--skin", V3_UI_SKIN_DIR, "--frame", "--size", "300x200",
                   "--events", events, "--out", out}),
              0)
        << errors;
    auto image = load(out);
    ASSERT_TRUE(image);
    const CColor veil = image->getPixel(2, 2);
    const auto veilBox = Probe::boundingBoxOf(*image, veil, 0);
    EXPECT_EQ(veilBox.count, 300L * 200 - 100 * 50) << "the obscurer covers all but the modal panel";
    const auto modal = Probe::boundingBoxOf(*image, CColor(0xDC, 0x1E, 0x1E));
    EXPECT_EQ(modal.left, 100);
    EXPECT_EQ(modal.top, 75);
    EXPECT_EQ(modal.width(), 100);
    EXPECT_EQ(modal.height(), 50);
}

TEST_F(RenderPanelTest, FrameModeAppliesAResizeOnlyAtTheIdleStep)
{
    const auto out = (dir / "resized.png").string(), shot = (dir / "before-idle.png").string();
    const auto events = write("resize-events.json", R"([{"resize":[400,260]},{"shot":")" + shot + R"("},{"idle":true}])");
    ASSERT_EQ(run({"--panel", write("resize.json", panel), "--skin", V3_UI_SKIN_DIR, "--frame", "--size", "300x200",
                   "--events", events, "--out", out}),
              0)
        << errors;
    auto before = load(shot), after = load(out);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->getWidth(), 300);
    EXPECT_EQ(before->getHeight(), 200);
    EXPECT_EQ(after->getWidth(), 400);
    EXPECT_EQ(after->getHeight(), 260);
    // The 200 x 120 panel stays centred: its box (20, 30 inside it) moves with it.
    const auto boxBefore = Probe::boundingBoxOf(*before, boxColour), boxAfter = Probe::boundingBoxOf(*after, boxColour);
    EXPECT_EQ(boxAfter.left - boxBefore.left, 50);
    EXPECT_EQ(boxAfter.top - boxBefore.top, 30);
}

TEST_F(RenderPanelTest, FrameStepsAreRefusedWhenMalformedOrWithoutFrameMode)
{
    const auto json = write("steps.json", panel);
    const auto out = (dir / "steps.png").string();
    struct Case { const char* events; bool frame; const char* what; };
    const Case cases[] = {
        {R"([{"resize":[0,5]}])", true, "a zero width"},
        {R"([{"resize":"big"}])", true, "not an array"},
        {R"([{"modal":{"width":-3,"height":5}}])", true, "a negative modal width"},
        {R"([{"idle":true}])", false, "an editor step without --frame"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args{"--panel", json, "--events", write("bad-steps.json", c.events), "--out", out};
        if (c.frame)
            args.push_back("--frame");
        EXPECT_EQ(run(args), 1) << c.what;
        EXPECT_NE(errors.find("render-panel: event 1"), std::string::npos) << c.what << ": " << errors;
    }
}
