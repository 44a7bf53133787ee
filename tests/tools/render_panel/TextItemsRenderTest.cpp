// Text boxes and drop-downs rendered offscreen through the panel root: their texts show in
// the default font inside their own rectangles, the drop-down's after its prefix-free title.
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

namespace TextItemsRenderTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;

struct TextItemsRender : ::testing::Test
{
    TextItemsRender()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel-text-items";
        fs::remove_all(dir);
        fs::create_directories(dir / "skin");
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    fs::path dir;
};

TEST_F(TextItemsRender, TextsShowInsideTheirItemsRectangles)
{
    write("skin/panel.properties",
          "root.size=140x70\nroot.backgroundColor=#000000\n"
          "text.borderColor=NONE\ntext.backgroundColor=NONE\ntext.foregroundColor=#FFFFFF\ntext.font=arial-14\n"
          "tb.template=text\ntb.position=10x5\ntb.size=120x24\ntb.text=Hello world\ntb.rightTrim=6\n"
          "dd.template=text\ndd.position=10x40\ndd.size=120x24\ndd.text=Preset\n");
    const std::string panel = write("panel.json", R"({"class":"root","items":[
        {"type":"TextBox","class":"tb"},
        {"type":"DropDown","class":"dd","labels":["Init","Pad"],"values":[0,1]}]})");
    const std::string out = (dir / "out.png").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", panel, "--skin", (dir / "skin").string(), "--out", out}, o, e), 0) << e.str();
    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const Vgui::CColor black{0, 0, 0, 255};
    const auto ink = Probe::inkBounds(*image, black);
    ASSERT_FALSE(ink.empty()) << "no text drawn";
    EXPECT_EQ(Probe::inkOutside(*image, black, 10, 5, 130, 64, 8), 0);
    const auto top = Probe::boxWhere(*image, [&](int x, int y) { return y < 32 && !Probe::near(image->getPixel(x, y), black, 8); });
    const auto bottom = Probe::boxWhere(*image, [&](int x, int y) { return y >= 32 && !Probe::near(image->getPixel(x, y), black, 8); });
    ASSERT_FALSE(top.empty()) << "the text box's text";
    ASSERT_FALSE(bottom.empty()) << "the drop-down's text";
    EXPECT_GE(top.top, 5);
    EXPECT_LE(top.bottom, 29) << "the text box's ink stays in its rectangle";
    EXPECT_GE(bottom.top, 40);
    EXPECT_LE(bottom.bottom, 64) << "the drop-down's ink stays in its rectangle";
    EXPECT_LT(top.width(), 60) << "\"Hello\": \"Hello world\" less its last six characters";
}
TEST_F(TextItemsRender, AlignmentWordsPlaceTheTextInItsBox)
{
    // Three 200-wide rows, one per word; the class's default (no "align") centres.
    write("skin/panel.properties",
          "root.size=240x130\nroot.backgroundColor=#000000\n"
          "text.borderColor=NONE\ntext.backgroundColor=NONE\ntext.foregroundColor=#FFFFFF\ntext.font=arial-14\n"
          "text.size=200x24\ntext.text=Wi\n"
          "left.template=text\nleft.position=20x5\nleft.align=left\n"
          "center.template=text\ncenter.position=20x35\ncenter.align=center\n"
          "right.template=text\nright.position=20x65\nright.align=right\n"
          "plain.template=text\nplain.position=20x95\n");
    const std::string panel = write("align.json", R"({"class":"root","items":[
        {"type":"TextBox","class":"left"},{"type":"TextBox","class":"center"},
        {"type":"TextBox","class":"right"},{"type":"TextBox","class":"plain"}]})");
    const std::string out = (dir / "align.png").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", panel, "--skin", (dir / "skin").string(), "--out", out}, o, e), 0) << e.str();
    auto image = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(image);
    const Vgui::CColor black{0, 0, 0, 255};
    // How far the ink sits from where the word puts it: its left edge from the box's left
    // (20), its centre from the box's centre (120) or its right edge from the box's right (220).
    const struct
    {
        const char* word;
        int top;
        Vgui::CHoriTxtAlign align;
    } rows[] = {
        {"left", 5, Vgui::kLeftText},
        {"center", 35, Vgui::kCenterText},
        {"right", 65, Vgui::kRightText},
        {"absent", 95, Vgui::kCenterText},
    };
    for (const auto& row : rows)
    {
        const auto ink = Probe::boxWhere(*image, [&](int x, int y) {
            return y >= row.top && y < row.top + 24 && !Probe::near(image->getPixel(x, y), black, 8);
        });
        ASSERT_FALSE(ink.empty()) << row.word;
        ASSERT_LT(ink.width(), 40) << row.word << ": the text alone";
        const double off = row.align == Vgui::kLeftText    ? ink.left - 20.0
                           : row.align == Vgui::kRightText ? 220.0 - ink.right
                                                           : (ink.left + ink.right) / 2.0 - 120.0;
        EXPECT_NEAR(off, row.align == Vgui::kCenterText ? 0.0 : 1.5, row.align == Vgui::kCenterText ? 3.0 : 2.5)
            << row.word << ": ink spans " << ink.left << ".." << ink.right;
    }
}
} // namespace TextItemsRenderTests
