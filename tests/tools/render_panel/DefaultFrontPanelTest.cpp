// The default content's front end (content/ui) opened headless on the stand-in engine, which
// has no instrument: it still holds its keyboard, the two output meters and the level history,
// renders them where the skin puts them, and its pages say that nothing is loaded.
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

TEST_F(DefaultFrontPanel, HoldsAKeyboardTheOutputMetersAndTheLevelHistoryAndRendersThem)
{
    Tolvane::GuiProperties::setScale("", 1.f);
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    for (int i = 0; i < 16; ++i)
        host->addParameter("p" + std::to_string(i), 0.f);
    const std::string content = std::filesystem::path(V3_UI_SKIN_DIR).parent_path().string();
    host->addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content)));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 1000, 640)));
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
    EXPECT_EQ(notes.size(), 61u) << "C1 to C6";
    EXPECT_EQ(*notes.begin(), 36);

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
    EXPECT_EQ(waves[0]->getSampleSource(), "") << "the level history is the display's own waveform";

    auto image = frame->renderToImage();
    ASSERT_TRUE(image);
    const auto ivory = Probe::boundingBoxOf(*image, Vgui::CColor{0xE0, 0xD2, 0xB0, 255}, 4);
    EXPECT_GE(ivory.left, 232);
    EXPECT_LE(ivory.right, 1000);
    EXPECT_GE(ivory.top, 542) << "the white keys";
    // The history's background, in the bottom row left of the keyboard.
    const auto screen = Probe::boxWhere(*image, [&](int x, int y) {
        return y >= 536 && x < 228 && Probe::near(image->getPixel(x, y), Vgui::CColor{0x18, 0x1A, 0x1F, 255}, 2);
    });
    EXPECT_GE(screen.left, 42);
    EXPECT_LE(screen.right, 212) << "the level history's background";
    EXPECT_GT(screen.count, 150L * 70) << "the level history's background";
    EXPECT_FALSE(Probe::boundingBoxOf(*image, Vgui::CColor{0x30, 0x34, 0x3C, 255}, 2).empty()) << "the meters' empty frame";

    frame->removeView(editor, true);
    frame = {};
    host.reset();
}
TEST_F(DefaultFrontPanel, WithoutAnInstrumentThePageSaysSoCentredOverIt)
{
    Tolvane::GuiProperties::setScale("", 1.f);
    auto host = std::make_unique<Znt::StandaloneFrontEndHost>();
    const std::string content = std::filesystem::path(V3_UI_SKIN_DIR).parent_path().string();
    host->addExpansion(std::unique_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content)));
    auto frame = Vgui::owned(new Vgui::CFrame(Vgui::CRect(0, 0, 1000, 640)));
    frame->open();
    auto* editor = new Znt::FrontEndEditor(host.get());
    frame->addView(editor);
    ASSERT_NE(editor->getFrontEnd(), nullptr);
    auto image = frame->renderToImage();
    ASSERT_TRUE(image);
    // The page (228..992 x 92..532) holds nothing light but its message ("align=center").
    const auto message = Probe::boxWhere(*image, [&](int x, int y) {
        const Vgui::CColor p = image->getPixel(x, y);
        return x >= 228 && x < 992 && y >= 92 && y < 532 && p.red + p.green + p.blue > 3 * 100;
    });
    ASSERT_FALSE(message.empty()) << "no message drawn";
    EXPECT_GT(message.width(), 100) << "the whole sentence";
    EXPECT_NEAR((message.left + message.right) / 2.0, 602, 4) << "ink spans " << message.left << ".." << message.right;
    frame->removeView(editor, true);
    frame = {};
    host.reset();
}
} // namespace DefaultFrontPanelTests
