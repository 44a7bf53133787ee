// The double vibrato: depth law, rate mappings, the frame operations the delays and reverbs call,
// and the stored wave.

#include "dsp/effects/modulation/DoubleVibrato.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct Vibrato
{
    explicit Vibrato(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx = std::make_unique<DoubleVibrato>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    xvStreamInfo info;
    std::unique_ptr<DoubleVibrato> fx;
};
} // namespace

TEST(DoubleVibrato, DepthSetsTheDryBlendAndDepthTarget)
{
    struct Case
    {
        float depth, offset, dryBlend, depthTarget;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, "depth 0: dry input only"},
        {0.02f, 1.0f, 0.6f, std::pow(0.02f, 1.5f), "depth 2 %: blend 1 - 20 b"},
        {0.05f, 1.0f, 0.0f, std::pow(0.05f, 1.5f), "from 5 % on no dry blend"},
        {0.5f, 0.0f, 1.0f, 0.0f, "depth offset 0 cancels any depth"},
        {0.5f, 0.5f, 0.0f, std::pow(0.25f, 1.5f), "depth offset scales the depth"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vibrato v;
        v.fx->setParameter(DoubleVibrato::vibDepthOffset, c.offset);
        v.fx->setParameter(DoubleVibrato::vibDepth, c.depth);
        v.prepare();
        EXPECT_NEAR(v.fx->getDryBlendTarget(), c.dryBlend, 1e-6f);
        EXPECT_NEAR(v.fx->getDryBlend(), c.dryBlend, 1e-6f) << "setStreamInfo starts at the target";
        EXPECT_NEAR(v.fx->getDepthTarget(), c.depthTarget, 1e-6f);
    }
}

TEST(DoubleVibrato, DepthZeroPassesTheInputUnchanged)
{
    EffectRig rig("DoubleVibrato");
    rig.fx().setParameter(DoubleVibrato::vibXMod, 0.8f); // even with X-Mod and a Mult signal
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(9600), out(9600);
    fillBursts(in, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(DoubleVibrato, ExternalRateKeyRemapsFastRate)
{
    Vibrato v;
    v.fx->setParameter(DoubleVibrato::vibFlutterRate, 1.0f);
    EXPECT_NEAR(v.fx->getFastBaseRate(), 20.0f, 1e-4f);
    EXPECT_FALSE(v.fx->setData(fourCC("exfz"), nullptr, 0));
    EXPECT_TRUE(v.fx->setData(fourCC("exfr"), nullptr, 0));
    EXPECT_NEAR(v.fx->getFastBaseRate(), 20.0f, 1e-4f) << "the new mapping waits for the next Fast Rate";
    v.prepare();
    EXPECT_NEAR(v.fx->getFastBaseRate(), 20.2f, 1e-4f);
    v.fx->setParameter(DoubleVibrato::vibFlutterRate, 0.0f);
    EXPECT_NEAR(v.fx->getFastBaseRate(), 0.2f, 1e-6f);
    v.fx->setParameter(DoubleVibrato::vibFlutterRate, 0.5f);
    EXPECT_NEAR(v.fx->getFastBaseRate(), 5.2f, 1e-5f);
}

TEST(DoubleVibrato, FrameAmountsFollowRateAndBalance)
{
    const float m = 0.02f * 0.999f * 48000.0f;
    struct Case
    {
        float rateHz, balance, fastJ, slowJ;
        const char* what;
    } cases[] = {
        {3.0f, 0.0f, 0.5f * m, 0.0f, "fast only, below 6 Hz"},
        {12.0f, 0.0f, 0.25f * m, 0.0f, "12 Hz halves the fast amount"},
        {3.0f, 1.0f, 0.0f, 0.5f * m, "slow only"},
        {3.0f, 0.5f, 0.5f * m, 0.5f * m, "both at full amount"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vibrato v;
        v.fx->setParameter(DoubleVibrato::vibDepth, 1.0f);
        v.fx->setParameter(DoubleVibrato::vibFlutterRate, (c.rateHz - 0.5f) / 19.5f);
        v.fx->setParameter(DoubleVibrato::vibWowRate, 0.5f);
        v.fx->setParameter(DoubleVibrato::vibWowFluttBal, c.balance);
        v.prepare();
        float l = 0.1f, r = 0.2f;
        v.fx->processFrame(&l, &r);
        EXPECT_NEAR(v.fx->getFastAmount(), c.fastJ, 1e-3f);
        EXPECT_NEAR(v.fx->getSlowAmount(), c.slowJ, 1e-3f);
    }
}

TEST(DoubleVibrato, FrameOperationsGiveBothChannelsTheSameDelay)
{
    for (bool flutter : {false, true})
    {
        SCOPED_TRACE(flutter ? "processFrameFlutter" : "processFrame");
        Vibrato v;
        v.fx->setParameter(DoubleVibrato::vibDepth, 0.6f);
        v.fx->setParameter(DoubleVibrato::vibStereo, 1.0f); // ignored by the frame operations
        v.fx->setParameter(DoubleVibrato::vibWowFluttBal, 0.5f);
        v.prepare();
        float maxDelay = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            float l = std::sin(0.01f * i), r = l;
            if (flutter)
                v.fx->processFrameFlutter(&l, &r);
            else
                v.fx->processFrame(&l, &r);
            ASSERT_EQ(v.fx->getLastDelay(0), v.fx->getLastDelay(1)) << "frame " << i;
            ASSERT_EQ(l, r) << "equal inputs, equal outputs at frame " << i;
            ASSERT_GE(v.fx->getLastDelay(0), 1.0f);
            maxDelay = std::max(maxDelay, v.fx->getLastDelay(0));
        }
        const float fastJ = v.fx->getFastAmount(), slowJ = v.fx->getSlowAmount();
        const float bound = 1.0f + 2.0f * fastJ * 1.0005f + (flutter ? 0.0f : 2.0f * slowJ * 1.0005f);
        EXPECT_LE(maxDelay, bound);
        if (flutter)
            EXPECT_GT(maxDelay, 1.0f + 2.0f * fastJ * 0.99f) << "the fast LFO alone sweeps its full range";
        else
            EXPECT_GT(maxDelay, 1.0f + 2.0f * fastJ) << "the slow LFO adds to the fast one";
    }
}

TEST(DoubleVibrato, XModSetsDirectAndDifferenceGains)
{
    struct Case
    {
        float n, direct, difference;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.25f, 1.0f, 0.25f}, {0.5f, 1.0f, 1.0f}, {0.75f, 0.25f, 1.0f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        Vibrato v;
        v.fx->setParameter(DoubleVibrato::vibXMod, c.n);
        EXPECT_NEAR(v.fx->getDirectTarget(), c.direct, 1e-6f) << c.n;
        EXPECT_NEAR(v.fx->getDifferenceTarget(), c.difference, 1e-6f) << c.n;
    }
}

TEST(DoubleVibrato, DiffTypeAddsTheDifferenceAtFullLevel)
{
    // Depth 100 %, X-Mod 0, Diff: out = read + (read - x), so a constant input stays constant
    // once the line is full, and a step shows the difference term.
    EffectRig rig("DoubleVibrato");
    rig.fx().setParameter(DoubleVibrato::vibDepth, 1.0f);
    rig.fx().setParameter(DoubleVibrato::vibXModType, 1.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(4800, 0.5f), out(4800);
    rig.render(in, out, 480);
    EXPECT_NEAR(out.left.back(), 0.5f, 1e-5f);
    in.resize(480, 0.25f);
    Stereo step(480);
    rig.render(in, step, 480);
    EXPECT_NEAR(step.left[0], 2.0f * 0.5f - 0.25f, 1e-3f) << "the delayed read is still the old level";
}

TEST(DoubleVibrato, ModulatedNoiseStaysFiniteAtTheEndsOfEveryRow)
{
    for (float n : {0.0f, 1.0f})
    {
        EffectRig rig("DoubleVibrato");
        for (int i = 0; i < DoubleVibrato::count; ++i)
            rig.fx().setParameter(i, n);
        rig.fx().setParameter(DoubleVibrato::vibDepth, 1.0f);
        rig.fx().setParameter(DoubleVibrato::vibDepthOffset, 1.0f);
        Stereo in(48000), out(48000);
        std::uint32_t s = 1;
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            in.left[i] = in.right[i] = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
        }
        rig.render(in, out, 512);
        EXPECT_TRUE(allFinite(out)) << "rows at " << n;
    }
}

TEST(DoubleVibrato, StoredWaveIsCloseToMinusSine)
{
    EXPECT_EQ(DoubleVibrato::waveEntry(0), 0.0f);
    EXPECT_EQ(DoubleVibrato::waveEntry(2500), -1.0f);
    EXPECT_EQ(DoubleVibrato::waveEntry(5000), 0.0f);
    EXPECT_EQ(DoubleVibrato::waveEntry(7500), 1.0f);
    for (int k = 1; k < DoubleVibrato::waveLength; k += 97)
        ASSERT_NEAR(DoubleVibrato::waveEntry(k), -DoubleVibrato::waveEntry(DoubleVibrato::waveLength - k), 1e-6f) << k;
    EXPECT_NEAR(DoubleVibrato::waveEntry(2452), -1.00046f, 2e-5f);
    EXPECT_NEAR(DoubleVibrato::waveEntry(7548), 1.00046f, 2e-5f);
    // Interpolated lookup between two entries.
    const float mid = DoubleVibrato::wave(1000.5f / DoubleVibrato::waveLength);
    EXPECT_NEAR(mid, 0.5f * (DoubleVibrato::waveEntry(1000) + DoubleVibrato::waveEntry(1001)), 1e-5f);
}
