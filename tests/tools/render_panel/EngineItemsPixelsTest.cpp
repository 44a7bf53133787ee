// Level meters and the stereo visualizer drawn by the raster backend and written to PNG: the
// pixels show a bar of the level's height with its peak mark, and a mono signal only in the
// centre column.
#include "platform/gui/CBitmap.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/SingletonReset.h"
#include "ui/panels/SampleTwodVisualizer.h"
#include "ui/toolkit/ChannelVuMeter.h"
#include "ui/toolkit/GuiProperties.h"
#include "ui/toolkit/PropertiesLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace EngineItemsPixelsTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;

inline constexpr const char* meterClass = "PixelMeter";
constexpr Vgui::CColor grey{40, 40, 40, 255}, green{0, 255, 0, 255}, red{255, 0, 0, 255}, white{255, 255, 255, 255};

fs::path testDir(const char* name)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

/** Draws view into a new w x h image (white background), writes it to path and reads it back. */
template <typename View>
Vgui::SharedPointer<Vgui::CBitmap> renderToPng(View& view, int w, int h, const fs::path& path)
{
    auto image = Vgui::owned(new Vgui::CBitmap(w, h));
    {
        auto context = Vgui::getPlatformFactory().createBitmapContext(*image);
        if (!context)
            return {};
        context->setFillColor(white);
        context->drawRect(Vgui::CRect(0, 0, w, h), Vgui::kDrawFilled);
        view.draw(context.get());
    }
    if (!Vgui::writePng(*image, path.string()))
        return {};
    return Vgui::CBitmap::fromFile(path.string());
}

struct EngineItemsPixels : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    V3Test::SingletonReset singletons;
};

TEST_F(EngineItemsPixels, AMeterFedHalfShowsAHalfHeightBarAndItsPeakMark)
{
    const fs::path dir = testDir("render-engine-meter");
    // The strip: frame 0 (the empty meter) grey, frame 1 (the full one) green; 10 x 100 each.
    auto strip = Vgui::owned(new Vgui::CBitmap(10, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 10; ++x)
            strip->setPixel(x, y, y < 100 ? grey : green);
    ASSERT_TRUE(Vgui::writePng(*strip, (dir / "strip.png").string()));
    Tolvane::PropertiesLoader loader;
    loader.loadText("PixelMeter.backgroundBitmap=" + (dir / "strip.png").string() + "\nPixelMeter.peakColor=#FF0000\n");
    Tolvane::GuiProperties::instance()->merge(loader);

    Tolvane::ChannelVuMeter<&meterClass> meter;
    ASSERT_EQ(meter.getViewSize(), Vgui::CRect(0, 0, 10, 100));
    meter.showLevel(0.8f); // the held peak
    for (int i = 0; i < 20; ++i)
        meter.showLevel(0.5f); // falls to 0.5 (within a pixel), the peak held
    auto image = renderToPng(meter, 10, 100, dir / "meter.png");
    ASSERT_TRUE(image);
    const auto bar = Probe::boundingBoxOf(*image, green);
    EXPECT_NEAR(bar.height(), 50, 1) << "half the meter's height";
    EXPECT_EQ(bar.bottom, 100) << "from the bottom";
    const auto mark = Probe::boundingBoxOf(*image, red, 40);
    ASSERT_FALSE(mark.empty()) << "the peak mark";
    EXPECT_NEAR(mark.top, 20, 1) << "at the held peak 0.8";
}

/** A visualizer effect whose frame is the given pairs. */
class Pairs : public Tolvane::TwoDVisualizerSource
{
public:
    explicit Pairs(std::vector<std::pair<float, float>> p) : TwoDVisualizerSource(100), pairs(std::move(p)) {}
    std::uint64_t getNumPublishedPairs() const noexcept override { return pairs.size(); }
    std::pair<float, float> getPublishedPair(std::uint64_t i) const noexcept override { return pairs[i]; }
    std::vector<std::pair<float, float>> pairs;
};

TEST_F(EngineItemsPixels, AMonoSignalDrawsOnlyInTheCentreColumn)
{
    const fs::path dir = testDir("render-engine-visualizer");
    std::vector<std::pair<float, float>> mono;
    for (int i = -50; i <= 50; ++i)
        mono.emplace_back(i / 60.f, i / 60.f);
    Pairs source(mono);
    auto* view = new Znt::SampleTwodVisualizer(&source);
    view->setViewSize(Vgui::CRect(0, 0, 101, 61), false);
    view->setPointColor(red);
    auto image = renderToPng(*view, 101, 61, dir / "mono.png");
    view->forget();
    ASSERT_TRUE(image);
    const auto ink = Probe::boundingBoxOf(*image, red, 40);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(ink.left, 50);
    EXPECT_EQ(ink.right, 51) << "one column: the centre";
    EXPECT_GT(ink.height(), 30);
}
} // namespace EngineItemsPixelsTests
