#include "SurroundRig.h"

#include "dsp/effects/surround/SurroundTester.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
/** Eight output channels, as a 7.1 host gives. */
struct EightChannels
{
    explicit EightChannels(std::size_t frames)
    {
        for (int c = 0; c < 8; ++c)
        {
            data[c].assign(frames, 0.0f);
            pointers[c] = data[c].data();
        }
    }
    std::vector<float> data[8];
    float* pointers[8] = {};
};

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}
} // namespace

TEST(SurroundTester, StepsThroughEightChannelsThenPauses)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    info.outputChannels = 8;
    SurroundTester fx(nullptr, nullptr);
    fx.setStreamInfo(&info);
    EightChannels buffers(512);
    std::uint64_t flags = 0;
    int firstChange = -1;
    for (int b = 1; b <= 94; ++b)
    {
        flags = xvProcessFlags::outputSilent;
        fx.process(buffers.pointers, buffers.pointers, 512, &flags, 0);
        if (fx.getStep() == 1 && firstChange < 0)
            firstChange = b;
    }
    EXPECT_EQ(firstChange, 94) << "48128 frames pass the 48000-frame period";
    EXPECT_EQ(flags, 0xf00000u);
    for (auto& d : buffers.data)
        std::fill(d.begin(), d.end(), 0.0f);
    fx.process(buffers.pointers, buffers.pointers, 512, &flags, 0);
    EXPECT_GT(peak(buffers.data[1]), 0.1f);
    EXPECT_EQ(peak(buffers.data[0]), 0.0f);

    // Channel 0's tone peaks at 0.326 x 2 / (3 sqrt 3).
    SurroundTester fresh(nullptr, nullptr);
    fresh.setStreamInfo(&info);
    EightChannels tone(24000);
    fresh.process(tone.pointers, tone.pointers, 24000, &flags, 0);
    EXPECT_NEAR(peak(tone.data[0]), 0.1255f, 2e-4f);

    // Through all eight channels into the pause: nothing is added.
    for (int s = 0; s < 9 * 94 && fresh.getStep() != 8; ++s)
        fresh.process(buffers.pointers, buffers.pointers, 512, &flags, 0);
    ASSERT_EQ(fresh.getStep(), 8);
    for (auto& d : buffers.data)
        std::fill(d.begin(), d.end(), 0.25f);
    fresh.process(buffers.pointers, buffers.pointers, 512, &flags, 0);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(peak(buffers.data[c]), 0.25f) << "channel " << c << " during the pause";
}

TEST(SurroundTester, LeavesChannelsTheStreamDoesNotHave)
{
    xvStreamInfo info;
    info.setSampleRate(1000.0f);
    info.blockSize = 512;
    info.outputChannels = 6;
    SurroundTester fx(nullptr, nullptr);
    fx.setStreamInfo(&info);
    SixChannels six(100);
    std::uint64_t flags = 0;
    // 1000-frame steps: channels 0..5 sound, 6 and 7 would be past the caller's six pointers.
    for (int b = 0; b < 90; ++b)
        fx.process(six.channels(), six.channels(), 100, &flags, 0);
    EXPECT_EQ(fx.getStep(), 8);
}
