#include "kernel/VuMeterProvider.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tolvane;

namespace
{
// Two-channel 64-frame block; the peaks are placed at chosen frames.
struct StereoBlock
{
    std::vector<float> left = std::vector<float>(64, 0.0f);
    std::vector<float> right = std::vector<float>(64, 0.0f);
    const float* channels[2] = {left.data(), right.data()};
};

void processSilence(VuMeterProvider& meter, int blocks)
{
    StereoBlock silence;
    for (int i = 0; i < blocks; ++i)
        meter.process(silence.channels, 0, 64);
}
} // namespace

TEST(VuMeterProvider, ReadsZeroWhileNoDisplayListens)
{
    VuMeterProvider meter(2);
    StereoBlock block;
    block.left[3] = 0.9f;
    meter.process(block.channels, 0, 64);
    EXPECT_EQ(meter.getLevel(0), 0.0f);
    EXPECT_FALSE(meter.isActive());

    meter.removeListener(); // with no listener: nothing
    EXPECT_EQ(meter.getNumListeners(), 0);
    EXPECT_FALSE(meter.isActive());
}

TEST(VuMeterProvider, PeakDecaysByNinetyNinePercentPerBlock)
{
    VuMeterProvider meter(2);
    meter.addListener();
    StereoBlock block;
    block.left[10] = 0.5f;
    block.right[20] = -0.8f; // magnitude counts
    block.right[21] = 0.3f;
    meter.process(block.channels, 0, 64);
    EXPECT_EQ(meter.getLevel(0), 0.5f);
    EXPECT_EQ(meter.getLevel(1), 0.8f);

    processSilence(meter, 10);
    float expected = 0.5f;
    for (int i = 0; i < 10; ++i)
        expected *= 0.99f;
    EXPECT_FLOAT_EQ(meter.getLevel(0), expected);
}

TEST(VuMeterProvider, OnlyTheGivenFramesCount)
{
    VuMeterProvider meter(1);
    meter.addListener();
    std::vector<float> x(64, 0.0f);
    x[5] = 0.9f;  // before the span
    x[40] = 0.2f; // inside
    const float* channels[1] = {x.data()};
    meter.process(channels, 32, 16);
    EXPECT_EQ(meter.getLevel(0), 0.2f);
}

TEST(VuMeterProvider, TinyLevelsAreSilence)
{
    VuMeterProvider meter(1);
    meter.addListener();
    std::vector<float> x(8, 1e-7f);
    const float* channels[1] = {x.data()};
    meter.process(channels, 0, 8);
    EXPECT_EQ(meter.getLevel(0), 0.0f);

    x[0] = 2e-7f;
    meter.process(channels, 0, 8);
    EXPECT_EQ(meter.getLevel(0), 2e-7f);
    const float* none[1] = {nullptr};
    meter.process(none, 0, 8); // 2e-7 * 0.99 is still above the floor
    EXPECT_GT(meter.getLevel(0), 0.0f);
    for (int i = 0; i < 200; ++i)
        meter.process(none, 0, 8);
    EXPECT_EQ(meter.getLevel(0), 0.0f); // decayed below 1e-7: exactly 0, not a denormal tail
}

TEST(VuMeterProvider, DecibelModeMapsOntoRange)
{
    VuMeterProvider meter(1);
    meter.addListener();
    meter.setDbMode(true);
    std::vector<float> x(1);
    const float* channels[1] = {x.data()};
    struct Case { float peak; float position; };
    const Case cases[] = {{1.0f, 1.0f}, {0.001f, 0.375f}, {0.0f, 0.0f}, {4.0f, 1.0f}, {1e-6f, 0.0f}};
    for (const auto& c : cases)
    {
        meter.reset(true);
        x[0] = c.peak;
        meter.process(channels, 0, 1);
        float raw = -1.0f;
        EXPECT_NEAR(meter.getLevel(0, raw), c.position, 1e-5f) << c.peak;
        EXPECT_EQ(raw, c.peak);
    }

    meter.setRange(-60.0f, -20.0f);
    EXPECT_EQ(meter.getRange(), std::make_pair(-60.0f, -20.0f));
    meter.reset(true);
    x[0] = 0.01f; // -40 dB: the middle of the range
    meter.process(channels, 0, 1);
    EXPECT_NEAR(meter.getLevel(0), 0.5f, 1e-5f);

    meter.setRange(-10.0f, -10.0f); // empty range: no division by zero
    EXPECT_EQ(meter.getLevel(0), 0.0f);
}

TEST(VuMeterProvider, ChannelOutsideMeterReadsZeroAndLeavesRawAlone)
{
    VuMeterProvider meter(2);
    float raw = 7.0f;
    EXPECT_EQ(meter.getLevel(2, raw), 0.0f);
    EXPECT_EQ(meter.getLevel(-1, raw), 0.0f);
    EXPECT_EQ(raw, 7.0f);
}

TEST(VuMeterProvider, LastListenerLeavingClearsAndNextStartIsSilent)
{
    VuMeterProvider meter(2);
    meter.addListener();
    meter.addListener();
    StereoBlock block;
    block.left[0] = 0.7f;
    meter.process(block.channels, 0, 64);
    meter.removeListener();
    EXPECT_EQ(meter.getLevel(0), 0.7f); // one display still listens
    meter.removeListener();
    EXPECT_EQ(meter.getLevel(0), 0.0f);
    EXPECT_FALSE(meter.isActive());

    meter.addListener();
    processSilence(meter, 1);
    EXPECT_EQ(meter.getLevel(0), 0.0f);
}

TEST(VuMeterProvider, ReadMarkMakesNextBlockStartFromSilence)
{
    VuMeterProvider meter(2);
    meter.addListener();
    StereoBlock loud;
    loud.left[0] = 0.9f;
    loud.right[0] = 0.9f;
    meter.process(loud.channels, 0, 64);
    meter.markRead(0); // a display consumed channel 0 only
    StereoBlock quiet;
    quiet.left[0] = 0.1f;
    quiet.right[0] = 0.1f;
    meter.process(quiet.channels, 0, 64);
    EXPECT_EQ(meter.getLevel(0), 0.1f);
    EXPECT_FLOAT_EQ(meter.getLevel(1), 0.9f * 0.99f);
}

TEST(VuMeterProvider, ProcessDoesNotAllocate)
{
    VuMeterProvider meter(2);
    meter.addListener();
    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    const float* channels[2] = {left.data(), right.data()};
    meter.process(channels, 0, 512);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        meter.process(channels, 0, 512);
    EXPECT_EQ(counter.count(), 0u);
}
