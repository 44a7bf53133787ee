#include "ui/panels/WaveformViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Znt::WaveformViewport;

/** 1000 samples, the value being the index, so a column's peak says which samples it read. */
class RampProvider : public Tolvane::SampleProvider
{
public:
    std::uint64_t getNumSamples() override { return 1000; }
    float getSample(std::uint64_t i) override { return i < 1000 ? static_cast<float>(i) : 0.0f; }
};

struct Rig
{
    explicit Rig(std::uint64_t width)
    {
        adapter.setSource(&source);
        adapter.setWidth(width);
        viewport.fit(source.getNumSamples());
    }
    RampProvider source;
    Tolvane::SampleDisplayAdapter adapter;
    WaveformViewport viewport{adapter};
};

TEST(WaveformViewportTest, ZoomZeroShowsTheWholeChannelZoomOneASamplePerPixelScrollOneTheEnd)
{
    Rig rig(100);
    EXPECT_FLOAT_EQ(rig.adapter.getSamplesPerPixel(), 10.0f);
    EXPECT_FLOAT_EQ(rig.adapter.getSample(99), 999.0f) << "the last column reaches the last sample";

    rig.viewport.setZoom(1000, 1.0f);
    EXPECT_FLOAT_EQ(rig.adapter.getSamplesPerPixel(), 1.0f);
    EXPECT_FLOAT_EQ(rig.adapter.getSample(99), 99.0f);
    rig.viewport.setScroll(1000, 1.0f);
    EXPECT_EQ(rig.adapter.getScrollOffset(), 900u);
    EXPECT_FLOAT_EQ(rig.adapter.getSample(99), 999.0f) << "scroll 1 ends at the last sample";

    rig.viewport.setScroll(1000, 0.5f);
    rig.viewport.setZoom(1000, 0.5f);
    EXPECT_FLOAT_EQ(rig.adapter.getSamplesPerPixel(), 5.5f);
    EXPECT_EQ(rig.adapter.getScrollOffset(), static_cast<std::uint64_t>(0.5 * (1000 / 5.5 - 100))) << "the scroll fraction is kept";

    rig.viewport.setZoom(1000, 0.0f);
    EXPECT_EQ(rig.adapter.getScrollOffset(), 0u);
}

TEST(WaveformViewportTest, UnusableZoomAndScrollStayInTheDataModel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float z : {nan, inf, -inf, -1.0e12f, 1.0e12f, 2.0f})
        for (const float v : {nan, inf, -inf, -3.0f, 0.5f, 1.0e30f})
        {
            Rig rig(100);
            rig.viewport.setZoom(1000, z);
            rig.viewport.setScroll(1000, v);
            const float spp = rig.adapter.getSamplesPerPixel();
            EXPECT_TRUE(std::isfinite(spp) && spp > 0.0f && spp < 2147483648.0f) << "zoom " << z << " gives " << spp;
            EXPECT_LT(rig.adapter.getScrollOffset(), std::uint64_t{1} << 60) << "zoom " << z << ", scroll " << v << " wrapped";
            for (std::uint64_t c = 0; c < 100; ++c)
                EXPECT_TRUE(std::isfinite(rig.adapter.getSample(c)));
        }
    // A channel narrower than the canvas (negative overhang): scrolling keeps the start.
    Rig narrow(100);
    narrow.viewport.setZoom(1000, 1.0f);
    narrow.viewport.setScroll(1000, 0.5f);
    EXPECT_EQ(narrow.adapter.getScrollOffset(), 450u) << "a positive overhang scrolls";
    narrow.adapter.setSamplesPerPixel(20.0f);
    narrow.viewport.setScroll(1000, 0.7f);
    EXPECT_EQ(narrow.adapter.getScrollOffset(), 0u) << "a negative overhang never wraps the offset";
}

TEST(WaveformViewportTest, CanvasOfZeroWidth)
{
    Rig rig(0);
    EXPECT_FLOAT_EQ(rig.adapter.getSamplesPerPixel(), 1.0f);
    const auto area = rig.viewport.activeArea(10, 20);
    EXPECT_FLOAT_EQ(area.startFraction, 0.0f);
    EXPECT_FLOAT_EQ(area.endFraction, 1.0f);
    EXPECT_EQ(rig.viewport.playHeadColumn(0), -1);
    rig.viewport.setZoom(1000, 0.5f);
    EXPECT_TRUE(std::isfinite(rig.adapter.getSamplesPerPixel()));
}

TEST(WaveformViewportTest, LoopPointsAndPlayHeadFollowZoomAndScroll)
{
    Rig rig(100); // 10 samples per pixel
    auto area = rig.viewport.activeArea(200, 499);
    EXPECT_TRUE(area.visible);
    EXPECT_FLOAT_EQ(area.startFraction, 0.2f);
    EXPECT_FLOAT_EQ(area.endFraction, 0.5f);

    rig.viewport.setZoom(1000, 1.0f);
    rig.viewport.setScroll(1000, 1.0f); // columns show samples 900..999
    area = rig.viewport.activeArea(200, 499);
    EXPECT_FALSE(area.visible) << "both loop points left of the view";
    area = rig.viewport.activeArea(950, 2000);
    EXPECT_TRUE(area.visible);
    EXPECT_FLOAT_EQ(area.startFraction, 0.5f);

    struct Case
    {
        std::int64_t playHead;
        std::int32_t column;
    };
    for (const Case c : {Case{950, 50}, Case{900, 0}, Case{899, -1}, Case{1000, -1}, Case{-5, -1}, Case{std::int64_t{1} << 40, -1}})
        EXPECT_EQ(rig.viewport.playHeadColumn(c.playHead), c.column) << "play head " << c.playHead;
}
} // namespace
