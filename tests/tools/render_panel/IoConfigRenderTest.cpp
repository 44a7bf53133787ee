// render-panel --ioconfig: the configuration panel opened against a fake host, found on the
// rendered image at the skin's rectangles with the pixel probes.
#include "tools/render_panel/RenderPanel.h"

#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
namespace Probe = V3Test::PixelProbes;
namespace fs = std::filesystem;

class IoConfigRenderTest : public ::testing::Test
{
protected:
    IoConfigRenderTest()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-panel-ioconfig";
        fs::remove_all(dir);
        fs::create_directories(dir / "skin");
        // Each part of the panel in its own colour, no text; the close button is the default
        // skin's bitmap (a grey disc when released).
        fs::copy_file(fs::path(V3_CONTENT_UI_DIR) / "closebutton.png", dir / "skin" / "closebutton.png");
        write("skin/skin.properties",
              "ioConfigPanel.size=300x200\nioConfigPanel.backgroundColor=#000000\n"
              "ioConfigPanel.closeButton.position=270x10\nioConfigPanel.closeButton.backgroundBitmap=closebutton.png\n"
              "ioConfigPanel.closeButton.hasHover=false\n"
              "ioConfigPanel.midiInDevicesList.position=10x10\nioConfigPanel.midiInDevicesList.size=100x20\n"
              "ioConfigPanel.midiInDevicesList.backgroundColor=#C81E1E\nioConfigPanel.midiInDevicesList.borderWidth=0\n"
              "ioConfigPanel.sampleRate.position=10x40\nioConfigPanel.sampleRate.size=100x20\n"
              "ioConfigPanel.sampleRate.backgroundColor=#1EC81E\nioConfigPanel.sampleRate.borderWidth=0\n"
              "ioConfigPanel.audioDevicesList.position=10x70\nioConfigPanel.audioDevicesList.size=100x20\n"
              "ioConfigPanel.audioDevicesList.backgroundColor=#1E1EC8\nioConfigPanel.audioDevicesList.borderWidth=0\n"
              "ioConfigPanel.bufferSize.position=10x100\nioConfigPanel.bufferSize.size=200x20\n"
              "ioConfigPanel.bufferSize.backgroundColor=#DCDC14\nioConfigPanel.bufferSize.borderWidth=0\n"
              "ioConfigPanel.bufferSize.handleSize=0x0\nioConfigPanel.bufferSize.textColor=#DCDC14\n"
              "ioConfigPanel.tempo.position=10x130\nioConfigPanel.tempo.size=100x20\n"
              "ioConfigPanel.tempo.backgroundColor=#14DCDC\nioConfigPanel.tempo.borderWidth=0\n");
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    Vgui::SharedPointer<Vgui::CBitmap> render(const std::string& answers)
    {
        const std::string out = (dir / "panel.png").string();
        std::ostringstream o, e;
        status = Tolvane::runRenderPanel({"--ioconfig", write("answers.json", answers), "--skin", (dir / "skin").string(),
                                          "--size", "400x300", "--out", out},
                                         o, e);
        errors = e.str();
        return status == 0 ? Vgui::CBitmap::fromFile(out) : Vgui::SharedPointer<Vgui::CBitmap>();
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    fs::path dir;
    int status = -1;
    std::string errors;
};

TEST_F(IoConfigRenderTest, TheOpenPanelShowsItsFiveWidgetsAndCloseButtonAtTheSkinsRectangles)
{
    auto image = render(R"({"znt4":"{}","znt1":"[]","znt3":"[]"})");
    ASSERT_TRUE(image) << errors;
    // The panel is centred: its top-left is (50, 50).
    const struct
    {
        const char* what;
        Vgui::CColor colour;
        int left, top, width, height;
    } parts[] = {
        {"panel", {0, 0, 0, 255}, 50, 50, 300, 200},
        {"MIDI inputs", {200, 30, 30, 255}, 60, 60, 100, 20},
        {"sample rate", {30, 200, 30, 255}, 60, 90, 100, 20},
        {"audio devices", {30, 30, 200, 255}, 60, 120, 100, 20},
        {"buffer size", {220, 220, 20, 255}, 60, 150, 200, 20},
        {"tempo", {20, 220, 220, 255}, 60, 180, 100, 20},
    };
    for (const auto& p : parts)
    {
        const Probe::Box box = Probe::boundingBoxOf(*image, p.colour, 2);
        EXPECT_EQ(box.left, p.left) << p.what;
        EXPECT_EQ(box.top, p.top) << p.what;
        EXPECT_EQ(box.width(), p.width) << p.what;
        EXPECT_EQ(box.height(), p.height) << p.what;
    }
    const Probe::Box close = Probe::boundingBoxOf(*image, {90, 94, 104, 255}, 2);
    EXPECT_FALSE(close.empty()) << "the close button's released frame";
    EXPECT_GE(close.left, 320);
    EXPECT_GE(close.top, 60);
    EXPECT_LE(close.right, 340);
    EXPECT_LE(close.bottom, 80);
}

TEST_F(IoConfigRenderTest, AMalformedAnswerShowsNoWidgets)
{
    auto image = render(R"({"znt4":"{\"sampleRate\":48000,"})");
    ASSERT_TRUE(image) << errors;
    EXPECT_FALSE(Probe::boundingBoxOf(*image, {0, 0, 0, 255}, 2).empty()) << "the panel itself";
    for (const Vgui::CColor c : {Vgui::CColor{200, 30, 30, 255}, Vgui::CColor{30, 200, 30, 255}, Vgui::CColor{30, 30, 200, 255},
                                 Vgui::CColor{220, 220, 20, 255}, Vgui::CColor{20, 220, 220, 255}})
        EXPECT_TRUE(Probe::boundingBoxOf(*image, c, 2).empty());
    EXPECT_FALSE(Probe::boundingBoxOf(*image, {90, 94, 104, 255}, 2).empty()) << "the close button stays";
}

TEST_F(IoConfigRenderTest, AMalformedAnswerFileIsRefused)
{
    EXPECT_FALSE(render("{\"znt4\":"));
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("answers.json"), std::string::npos) << errors;
}
} // namespace
