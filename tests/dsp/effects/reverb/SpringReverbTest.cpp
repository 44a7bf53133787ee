#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/SpringReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(SpringReverb, SpringTablesKeepTheUnitsShape)
{
    struct Case
    {
        bool high;
        int length, opening, trough, positivePeak;
        float first, sum;
    } cases[] = {{false, 244, 16, 16, 8, -0.05267f, 0.126f}, {true, 266, 14, 18, 9, -0.03754f, 0.131f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const auto t = SpringReverb::springTable(c.high);
        ASSERT_EQ(t.length, c.length);
        EXPECT_EQ(t.taps[0], c.first);
        double sum = 0.0;
        for (int i = 0; i < t.length; ++i)
            sum += t.taps[i];
        EXPECT_NEAR(sum, c.sum, 1e-3);
        // The chirp starts at its trough, the lowest value of its first period, at a tenth of the
        // opening lobes' scale (plus its share of the correction to the unit's sum).
        int lowest = c.opening;
        for (int i = c.opening; i < c.trough + 9; ++i)
            if (t.taps[i] < t.taps[lowest])
                lowest = i;
        EXPECT_EQ(lowest, c.trough);
        EXPECT_NEAR(t.taps[lowest], -0.12f, 0.03f);
        EXPECT_NEAR(t.taps[c.positivePeak], 0.49f, 0.01f);
        // A rising chirp: zero crossings come closer toward the end.
        std::vector<int> crossings;
        for (int i = c.trough + 1; i < t.length; ++i)
            if ((t.taps[i - 1] < 0.0f) != (t.taps[i] < 0.0f))
                crossings.push_back(i);
        ASSERT_GT(crossings.size(), 20u);
        EXPECT_GE(crossings[2] - crossings[1], 7);
        EXPECT_LE(crossings[crossings.size() - 1] - crossings[crossings.size() - 2], 3);
        // The level falls about 4 dB every 32 taps after the first 32.
        const auto energy = [&](int from) {
            double e = 0.0;
            for (int i = from; i < from + 32; ++i)
                e += static_cast<double>(t.taps[i]) * t.taps[i];
            return e;
        };
        EXPECT_NEAR(10.0 * std::log10(energy(64) / energy(160)), 12.0, 2.0);
    }
}

TEST(SpringReverb, DefaultOutputOfAToneStaysNearItsInput)
{
    // A 1 kHz tone sits where the chirp's first periods add up: 6 dB is the most it may gain.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        PreparedEffect<SpringReverb> p(rate);
        Stereo in(static_cast<std::size_t>(rate)), out(static_cast<std::size_t>(rate));
        V3Test::Effects::fillSine(in, 1000.0f, rate, 0.5f);
        renderBlocks(p.fx, in, out, 512);
        EXPECT_LT(peak(out.left), 1.0f) << rate;
        EXPECT_GT(peak(out.left), 0.25f) << rate;
    }
}

TEST(SpringReverb, DecimationFollowsTheRate)
{
    struct Case
    {
        float fs;
        int factor, taps;
    } cases[] = {{44100.0f, 3, 244}, {48000.0f, 3, 266}, {88200.0f, 6, 244}, {96000.0f, 6, 266}, {192000.0f, 12, 266}};
    for (const Case& c : cases)
    {
        PreparedEffect<SpringReverb> p(c.fs);
        EXPECT_EQ(p.fx.getDecimationFactor(), c.factor) << c.fs;
        EXPECT_EQ(p.fx.getFilterLength(), c.taps) << c.fs;
        Stereo in(6000), out(6000);
        renderBlocks(p.fx, in, out, 500);
        EXPECT_EQ(p.fx.getFilterRuns(), 6000 / c.factor) << "the spring filter runs every factor-th sample";
    }
}

TEST(SpringReverb, GainShelfAndDiffusionLaws)
{
    struct Case
    {
        float width, wet;
    } cases[] = {{0.0f, 0.2f}, {1.0f, 0.165f}};
    for (const Case& c : cases)
    {
        PreparedEffect<SpringReverb> p;
        p.fx.setParameter(4, c.width);
        p.fx.setParameter(5, 1.0f);
        p.fx.setStreamInfo(&p.info);
        EXPECT_NEAR(p.fx.getWet(), c.wet, 1e-6f);
        EXPECT_EQ(p.fx.getDry(), 0.0f);
    }
    struct Shelf
    {
        float n, gain;
    } shelves[] = {{0.0f, 3.0f}, {0.5f, 0.0f}, {1.0f, -1.0f}};
    for (const Shelf& s : shelves)
    {
        PreparedEffect<SpringReverb> p;
        p.fx.setParameter(2, s.n);
        p.fx.setParameter(3, 0.0f);
        p.fx.setStreamInfo(&p.info);
        EXPECT_FLOAT_EQ(p.fx.getShelfGain(), s.gain);
        EXPECT_EQ(p.fx.getAllpass1(), 0.0f) << "Diffusion 0: the first two allpasses are plain delays";
        EXPECT_NEAR(p.fx.getAllpass2(), 0.25f + 0.15f * 0.6f, 1e-6f);
    }
}

TEST(SpringReverb, MixZeroPassesAndWidthZeroIsMono)
{
    PreparedEffect<SpringReverb> p;
    p.fx.setParameter(5, 0.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(4800), out(4800);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    renderBlocks(p.fx, in, out, 512);
    EXPECT_EQ(out.left, in.left);

    PreparedEffect<SpringReverb> mono;
    mono.fx.setParameter(5, 1.0f);
    mono.fx.setStreamInfo(&mono.info);
    const Stereo ir = impulseResponse(mono.fx, 48000);
    float diff = 0.0f;
    for (std::size_t i = 0; i < ir.left.size(); ++i)
        diff = std::max(diff, std::fabs(ir.left[i] - ir.right[i]));
    EXPECT_LT(diff, 1e-6f);
    EXPECT_GT(peak(ir.left), 1e-3f);
}

TEST(SpringReverb, PreDelayChangeFadesAndSmallStepsDoNothing)
{
    PreparedEffect<SpringReverb> p;
    p.fx.setParameter(0, 0.1005f);
    EXPECT_FALSE(p.fx.isPreDelayPending());
    p.fx.setParameter(0, 0.5f);
    EXPECT_TRUE(p.fx.isPreDelayPending());
    Stereo in(480), out(480);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    const float full = p.fx.getWet();
    float lowest = full;
    // Read after every frame: the wet level turns back up on the frame the change takes over.
    for (int b = 0; b < 200; ++b)
        for (std::int64_t f = 0; f < 480; ++f)
        {
            std::uint64_t flags = 0;
            p.fx.process(in.channels(), out.channels(), 1, &flags, f);
            lowest = std::min(lowest, p.fx.getWet());
        }
    EXPECT_LT(lowest, 1e-4f);
    EXPECT_FALSE(p.fx.isPreDelayPending());
    EXPECT_EQ(p.fx.getPreDelay(), static_cast<std::int32_t>(62.5f * 0.001f * 48000.0f));
    EXPECT_NEAR(p.fx.getWet(), full, 1e-4f);
}
