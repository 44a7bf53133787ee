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
} // namespace TextItemsRenderTests
