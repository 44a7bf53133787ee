// The default content's front panel (content/ui) opened headless on the stand-in engine: it
// holds a keyboard, the two output meters and a waveform display, and renders them where the
// skin puts them.
#include "engine/content/FileSystem.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/SingletonReset.h"
#include "ui/panels/CustomChannelVuMeter.h"
#include "ui/panels/CustomKeyboard.h"
#include "ui/panels/CustomWaveformDisplayer.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/StandaloneFrontEndHost.h"
#include "ui/toolkit/GuiProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace DefaultFrontPanelTests
{
namespace Probe = V3Test::PixelProbes;

/** Every view under container, depth first. */
void collect(Vgui::CView* view, std::vector<Vgui::CView*>& out)
{
    out.push_back(view);
    if (auto* container = dynamic_cast<Vgui::CViewContainer*>(view))
        for (Vgui::CView* child : container->getChildren())
            collect(child, out);
}

template <typename T>
std::vector<T*> itemsOf(const std::vector<Vgui::CView*>& views)
{
    std::vector<T*> found;
    for (Vgui::CView* v : views)
        if (auto* t = dynamic_cast<T*>(v))
            found.push_back(t);
    return found;
}

struct DefaultFrontPanel : ::testing::Test
{
    V3Test::SingletonReset singletons;
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
};

TEST_F(DefaultFrontPanel, HoldsAKeyboardTheOutputMetersAndAWaveformAndRendersThem)
{
    Tolvane::GuiProperties::setScale("", 1.f);
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    for (int i = 0; i < 16; ++i)
        host->addParameter("p" + std::to_string(i), 0.f);
    const std::string content = std::filesystem::path(V3_UI_SKIN_DIR).parent_path().string();
    host->addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content)));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 480, 248)));
    frame->open();
    auto* editor = new Znt::FrontEndEditor(host.get());
    frame->addView(editor);
    ASSERT_NE(editor->getFrontEnd(), nullptr);

    std::vector<Vgui::CView*> views;
    collect(editor->getFrontEnd(), views);
    const auto keyboards = itemsOf<Znt::CustomKeyboard>(views);
    ASSERT_EQ(keyboards.size(), 1u);
    std::set<std::int32_t> notes;
    for (Vgui::CView* key : keyboards[0]->getChildren())
        if (auto* control = dynamic_cast<Vgui::CControl*>(key))
            notes.insert(control->getTag());
    EXPECT_EQ(notes.size(), 37u) << "C3 to C6";
    EXPECT_EQ(*notes.begin(), 48);

    const auto meters = itemsOf<Znt::CustomChannelVuMeter>(views);
    ASSERT_EQ(meters.size(), 2u);
    std::set<std::int32_t> channels;
    for (auto* m : meters)
    {
        EXPECT_EQ(m->getProviderName(), "plugin.output");
        channels.insert(static_cast<std::int32_t>(m->getChannel()));
    }
    EXPECT_EQ(channels, (std::set<std::int32_t>{0, 1}));

    const auto waves = itemsOf<Znt::CustomWaveformDisplayer>(views);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_TRUE(waves[0]->isAttached());
    EXPECT_EQ(waves[0]->getSampleSource(), "") << "the stand-in engine has no oscillator";

    auto image = frame->renderToImage();
    ASSERT_TRUE(image);
    const auto ivory = Probe::boundingBoxOf(*image, Vgui::CColor{0xE0, 0xD2, 0xB0, 255}, 4);
    EXPECT_GE(ivory.left, 20);
    EXPECT_LE(ivory.right, 460);
    EXPECT_GE(ivory.top, 136) << "the white keys";
    const auto screen = Probe::boundingBoxOf(*image, Vgui::CColor{0x18, 0x1A, 0x1F, 255}, 2);
    EXPECT_GE(screen.left, 320);
    EXPECT_LE(screen.right, 432) << "the waveform's background";
    EXPECT_FALSE(Probe::boundingBoxOf(*image, Vgui::CColor{0x30, 0x34, 0x3C, 255}, 2).empty()) << "the meters' empty frame";

    frame->removeView(editor, true);
    frame = {};
    host.reset();
}
TEST_F(DefaultFrontPanel, TheTitleIsCentredOverThePanel)
{
    Tolvane::GuiProperties::setScale("", 1.f);
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    const std::string content = std::filesystem::path(V3_UI_SKIN_DIR).parent_path().string();
    host->addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content)));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 480, 248)));
    frame->open();
    auto* editor = new Znt::FrontEndEditor(host.get());
    frame->addView(editor);
    ASSERT_NE(editor->getFrontEnd(), nullptr);
    auto image = frame->renderToImage();
    ASSERT_TRUE(image);
    // The title's row (y 8..40) holds nothing else light: its text is, on a dark panel.
    const auto title = Probe::boxWhere(*image, [&](int x, int y) {
        const Vgui::CColor p = image->getPixel(x, y);
        return y >= 8 && y < 40 && p.red + p.green + p.blue > 3 * 128;
    });
    ASSERT_FALSE(title.empty()) << "no title drawn";
    EXPECT_GT(title.width(), 40) << "the whole word";
    EXPECT_NEAR((title.left + title.right) / 2.0, 240, 3) << "\"align=center\": ink spans " << title.left << ".." << title.right;
    frame->removeView(editor, true);
    frame = {};
    host.reset();
}
} // namespace DefaultFrontPanelTests
