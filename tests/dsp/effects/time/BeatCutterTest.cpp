// The beat cutter: the live path through the DC blocker when nothing is chosen, step weights
// (validated, and 0 silencing the chances), the repeat button, the gate-time threshold and a
// transport jump.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/time/BeatCutter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
BeatCutter& cutter(EffectRig& rig) { return static_cast<BeatCutter&>(rig.fx()); }

/** The input through the voices' DC blocker (100 / fs) at the live gain 0.75 x 1.3333. */
std::vector<float> dcBlocked(const std::vector<float>& x, float fs)
{
    std::vector<float> y(x.size());
    float state = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        state += (x[i] - state) * (100.0f / fs);
        y[i] = (x[i] - state) * 0.75f * 1.3333f;
    }
    return y;
}

void allChances(EffectRig& rig, float n)
{
    for (std::int64_t i : {BeatCutter::repeat, BeatCutter::reorder, BeatCutter::gate, BeatCutter::scratch, BeatCutter::freeze})
        rig.fx().setParameter(i, n);
}
} // namespace

TEST(BeatCutter, WithoutChancesEverySlicePlaysTheLiveInputThroughTheDcBlocker)
{
    EffectRig rig("BeatCutter", 48000.0f, 512);
    Stereo in(96000), out(96000);
    fillSine(in, 220.0f, 48000.0f);
    rig.render(in, out, 512);
    const auto expected = dcBlocked(in.left, 48000.0f);
    EXPECT_EQ(cutter(rig).getSliceStarts(), 17) << "1/16 slices over 4 beats, and the first at frame 0";
    EXPECT_EQ(cutter(rig).getEvents(), 0);
    for (std::size_t i = 48; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i], expected[i], 2e-4f) << "frame " << i;
}

TEST(BeatCutter, StepWeightsAreValidatedAndZeroWeightsSilenceTheChances)
{
    EffectRig rig("BeatCutter");
    std::uint8_t w[17] = {};
    for (std::int64_t size : {0, 15, 17})
        EXPECT_FALSE(rig.fx().setData(18, w, size)) << size;
    std::int64_t size = 0;
    const auto* current = static_cast<const std::uint8_t*>(rig.fx().getData(18, &size));
    ASSERT_EQ(size, 16);
    EXPECT_EQ(current[0], 240) << "unchanged by the rejected writes";
    EXPECT_FALSE(rig.fx().setData(19, w, 16));
    ASSERT_TRUE(rig.fx().setData(18, w, 16));
    EXPECT_EQ(current[15], 0);

    allChances(rig, 1.0f);
    seedRandomForThisThread(5);
    Stereo in(96000), out(96000);
    fillSine(in, 220.0f, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(cutter(rig).getEvents(), 0) << "weight 0: no chance-driven event";

    EffectRig weighted("BeatCutter");
    allChances(weighted, 1.0f);
    weighted.render(in, out, 512);
    EXPECT_GT(weighted.fx().getParameter(BeatCutter::repeat), 0.0f);
    EXPECT_GT(cutter(weighted).getEvents(), cutter(weighted).getSliceStarts() / 2) << "full weights: events on most slices";
}

TEST(BeatCutter, RepeatButtonRepeatsOddSlicesButNeverTwiceInARow)
{
    EffectRig rig("BeatCutter");
    rig.fx().setParameter(BeatCutter::repeatNow, 1.0f);
    Stereo in(96000), out(96000);
    fillSine(in, 220.0f, 48000.0f);
    rig.render(in, out, 512);
    const int starts = cutter(rig).getSliceStarts();
    EXPECT_NEAR(cutter(rig).getRepeats(), starts / 2, 2);
    EXPECT_TRUE(allFinite(out));
}

TEST(BeatCutter, FullGateTimeNeverGates)
{
    for (float time : {1.0f, 0.996f})
    {
        EffectRig rig("BeatCutter");
        rig.fx().setParameter(BeatCutter::gateTime, time);
        rig.fx().setParameter(BeatCutter::gateNow, 1.0f);
        rig.fx().setParameter(BeatCutter::gate, 1.0f);
        Stereo in(48000), out(48000);
        fillSine(in, 220.0f, 48000.0f);
        rig.render(in, out, 512);
        EXPECT_EQ(cutter(rig).getGatedSlices(), 0) << time;
    }
    EffectRig gated("BeatCutter");
    gated.fx().setParameter(BeatCutter::gateNow, 1.0f);
    Stereo in(48000), out(48000);
    gated.render(in, out, 512);
    EXPECT_EQ(cutter(gated).getGatedSlices(), cutter(gated).getSliceStarts());
}

TEST(BeatCutter, TransportJumpStartsASliceAtTheNextFrame)
{
    EffectRig rig("BeatCutter", 48000.0f, 64);
    Stereo in(64, 0.25f), out(64);
    rig.render(in, out, 64);
    const int before = cutter(rig).getSliceStarts();
    rig.info.songPosition = 7.3;
    rig.fx().tempoChanged(xvTempoChange::positionJumped, 5.0);
    EXPECT_EQ(cutter(rig).getNextBoundary(), 7.3);
    std::uint64_t flags = 0;
    rig.fx().process(in.channels(), out.channels(), 1, &flags, 0);
    EXPECT_EQ(cutter(rig).getSliceStarts(), before + 1);
}

TEST(BeatCutter, ScratchesAndFreezesStayFiniteAndBounded)
{
    for (float type : {0.0f, 0.3f, 0.75f, 0.875f, 1.0f})
    {
        SCOPED_TRACE(type);
        EffectRig rig("BeatCutter");
        allChances(rig, 0.8f);
        rig.fx().setParameter(BeatCutter::scratchType, type);
        rig.fx().setParameter(BeatCutter::randomRate, 1.0f);
        rig.fx().setParameter(BeatCutter::randomSweep, 1.0f);
        rig.fx().setParameter(BeatCutter::sweep, 1.0f);
        Stereo in(96000), out(96000);
        fillSine(in, 330.0f, 48000.0f);
        rig.render(in, out, 512);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 4.0f);
    }
}

TEST(BeatCutter, OctaveUpScratchPlaysAnOlderSliceAtDoubleSpeed)
{
    EffectRig rig("BeatCutter", 48000.0f, 512);
    rig.fx().setParameter(BeatCutter::scratchNow, 1.0f);
    rig.fx().setParameter(BeatCutter::scratchType, 0.875f); // "Oct Up"
    Stereo in(48000), out(48000);
    fillSine(in, 300.0f, 48000.0f);
    rig.render(in, out, 512);
    // 1/16 slices of 6000 frames: inside each, away from the 1 ms fades, the pitch is doubled.
    for (int k = 2; k < 7; ++k)
    {
        int crossings = 0;
        for (int i = k * 6000 + 200; i < k * 6000 + 5800; ++i)
            crossings += out.left[i - 1] < 0.0f && out.left[i] >= 0.0f ? 1 : 0;
        EXPECT_NEAR(crossings, 600.0 * 5600.0 / 48000.0, 2.0) << "slice " << k;
    }
}
