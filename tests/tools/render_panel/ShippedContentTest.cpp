// The shipped content as the plug-in opens it: the packed container carries the editor's
// font, the front end registers it and every family a skin names that is not there falls back
// to it; the shipped skin gives the modal veil its own colour.
#include "tools/render_panel/RenderPanel.h"

#include "engine/content/FileSystem.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/FontRegistry.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/SingletonReset.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/StandaloneFrontEndHost.h"
#include "ui/toolkit/GuiProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ShippedContentTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;

struct ShippedContent : ::testing::Test
{
    V3Test::SingletonReset singletons;
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
};

TEST_F(ShippedContent, TheContainerCarriesTheEditorFontAndMissingFamiliesFallBackToIt)
{
    std::unique_ptr<Znt::FileSystem> packed(Znt::FileSystem::openPath(V3_DATA_ZNTZ));
    ASSERT_NE(packed, nullptr) << V3_DATA_ZNTZ;
    std::vector<std::string> fonts;
    packed->enumerateFiles([&fonts](const std::string& path) { fonts.push_back(path); }, "ui/fonts", 0);
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        EXPECT_NE(std::find(fonts.begin(), fonts.end(), name), fonts.end()) << name << " is not packed";

    // The front end on the packed content as the plug-in's main content.
    Tolvane::GuiProperties::setScale("", 1.f);
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    host->setMainFileSystem(std::move(packed));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 480, 248)));
    frame->open();
    auto* editor = new Znt::FrontEndEditor(host.get());
    frame->addView(editor);
    ASSERT_NE(editor->getFrontEnd(), nullptr);
    EXPECT_TRUE(Vgui::FontRegistry::instance().isRegistered("DejaVu Sans")) << "the packed font is the editor's";

    for (const char* spec : {"No Such Family-13", "arial-12", "DejaVu Sans-16-bold"})
    {
        Tolvane::CFontDescEx* font = Tolvane::GuiProperties::instance()->fontFromSpec(spec);
        ASSERT_NE(font, nullptr) << spec;
        ASSERT_NE(font->getPlatformFont(), nullptr) << spec;
        EXPECT_EQ(font->getPlatformFont()->getFamily(), "DejaVu Sans") << spec;
        font->forget();
    }
    frame->removeView(editor, true);
    frame = {};
    host.reset();
}

TEST_F(ShippedContent, AModalPanelSitsOnTheSkinsVeilNotOnTheFallbackColour)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    const fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "render-shipped-modal";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string panel = write("panel.json", R"({"size": "[200, 120]", "items": [
        {"type": "box", "class": "Box", "position": "[10, 10]", "size": "[40, 20]"}]})");
    const std::string before = (dir / "before.png").string();
    const std::string events =
        write("events.json", "[{\"shot\":\"" + before + "\"},{\"modal\":{\"width\":80,\"height\":40,\"color\":\"#336699\"}}]");
    const std::string out = (dir / "modal.png").string();
    std::ostringstream o, e;
    ASSERT_EQ(Tolvane::runRenderPanel({"--panel", panel, "--skin", V3_UI_SKIN_DIR, "--frame", "--events", events, "--out", out}, o, e), 0)
        << e.str();
    auto plain = Vgui::CBitmap::fromFile(before), modal = Vgui::CBitmap::fromFile(out);
    ASSERT_TRUE(plain && modal);
    EXPECT_TRUE(Probe::boundingBoxOf(*modal, Vgui::kMagentaCColor, 60).empty()) << "no pixel of the store's fallback colour";
    EXPECT_FALSE(Probe::boundingBoxOf(*modal, Vgui::CColor{0x33, 0x66, 0x99, 255}).empty()) << "the modal panel";
    const auto veiled = Probe::changedPixels(*plain, *modal, 8);
    EXPECT_EQ(veiled.left, 0);
    EXPECT_EQ(veiled.top, 0);
    EXPECT_EQ(veiled.right, 200) << "the veil covers the whole editor";
    EXPECT_EQ(veiled.bottom, 120);
}
} // namespace ShippedContentTests
