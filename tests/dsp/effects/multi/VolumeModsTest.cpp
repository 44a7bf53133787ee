// The volume modulations: the cycle wave, the pass-through at depth 0, the mix weights, and the
// dropouts (none at 0, independent per channel above 50 % stereo).

#include "dsp/core/J5Random.h"
#include "dsp/effects/multi/VolumeMods.h"
#include "tests/dsp/effects/modulation/ModulationRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;
using Row = std::pair<std::int64_t, float>;

TEST(VolumeMods, CycleWaveFollowsItsRule)
{
    EXPECT_EQ(VolumeMods::waveEntry(0), 0.0f);
    EXPECT_EQ(VolumeMods::waveEntry(5000), 0.0f);
    EXPECT_EQ(VolumeMods::waveEntry(2500), -1.0f);
    EXPECT_EQ(VolumeMods::waveEntry(7500), 1.0f);
    float lowest = 0.0f;
    int lowestAt = 0;
    for (int i = 0; i < VolumeMods::waveLength; ++i)
    {
        if (VolumeMods::waveEntry(i) < lowest)
        {
            lowest = VolumeMods::waveEntry(i);
            lowestAt = i;
        }
        EXPECT_NEAR(VolumeMods::waveEntry(i), -VolumeMods::waveEntry(VolumeMods::waveLength - i), 1e-6f) << i;
    }
    EXPECT_NEAR(lowest, -1.00046f, 2e-5f);
    EXPECT_NEAR(lowestAt, 2449, 3) << "the dip lies before the quarter";
    EXPECT_FLOAT_EQ(VolumeMods::lfoValue(0.75f), 1.0f);
    EXPECT_EQ(VolumeMods::lfoValue(0.2449f), 0.0f) << "values below 0 are held at 0";
}

TEST(VolumeMods, DepthZeroPassesTheInputWhateverElseIsSet)
{
    ModRig<VolumeMods> rig;
    rig.prepareWith(Row{VolumeMods::volDropOuts, 1.0f}, Row{VolumeMods::volStereo, 1.0f},
                    Row{VolumeMods::volFastDrift, 1.0f}, Row{VolumeMods::volVary, 1.0f});
    Stereo in(48000 * 3), out(in.left.size());
    fillNoise(in, 0.5f);
    rig.run(in, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(VolumeMods, DepthOffsetZeroCancelsAnyDepth)
{
    ModRig<VolumeMods> rig;
    rig.prepareWith(Row{VolumeMods::volDepthOffset, 0.0f}, Row{VolumeMods::volDepth, 1.0f});
    EXPECT_EQ(rig.fx.getDepth(), 0.0f);
    rig.fx.setParameter(VolumeMods::volDepthOffset, 0.5f);
    EXPECT_NEAR(rig.fx.getDepth(), std::pow(0.5f, 1.5f), 1e-6f) << "the offset re-applies Volume Depth";
}

TEST(VolumeMods, DepthBelowFivePercentScalesTheDropoutDepth)
{
    struct Case
    {
        float depthRow, dropoutDepth;
        const char* what;
    } cases[] = {
        {0.0f, 0.0f, "depth 0: no dropout depth"},
        {0.1f, 20.0f * std::pow(0.1f, 1.5f), "g = 0.0316: 20 g"},
        {0.2f, 1.0f, "g = 0.089: full"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig<VolumeMods> rig;
        rig.fx.setParameter(VolumeMods::volDepth, c.depthRow);
        EXPECT_NEAR(rig.fx.getDropoutDepth(), c.dropoutDepth, 1e-5f);
    }
}

TEST(VolumeMods, BalanceWeighsTheTwoModulations)
{
    struct Case
    {
        float balance, fast, slow;
        const char* what;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, "fast only"},
        {0.25f, 1.0f, 0.5f, "slow at half"},
        {0.5f, 1.0f, 1.0f, "both at full weight"},
        {0.75f, 0.5f, 1.0f, "fast at half"},
        {1.0f, 0.0f, 1.0f, "slow only"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig<VolumeMods> rig;
        rig.prepareWith(Row{VolumeMods::volDepth, 1.0f}, Row{VolumeMods::volBalance, c.balance});
        Stereo in(256, 0.5f), out(256);
        rig.run(in, out);
        EXPECT_NEAR(rig.fx.getFastWeight(), c.fast, 1e-5f);
        EXPECT_NEAR(rig.fx.getSlowWeight(), c.slow, 1e-5f);
    }
}

namespace
{
/** Ten seconds of a steady input; answers the lowest dropout envelope of each channel and whether
    the two envelopes ever differed. */
struct DropoutRun
{
    float lowest[2] = {1.0f, 1.0f};
    bool differed = false;
};
DropoutRun runDropouts(float dropouts, float stereo)
{
    seedRandomForThisThread(7);
    ModRig<VolumeMods> rig;
    rig.prepareWith(Row{VolumeMods::volDepth, 1.0f}, Row{VolumeMods::volDropOuts, dropouts},
                    Row{VolumeMods::volStereo, stereo});
    DropoutRun r;
    Stereo in(64, 0.5f), out(64);
    for (int b = 0; b < 48000 * 10 / 64; ++b)
    {
        rig.run(in, out);
        for (int c = 0; c < 2; ++c)
            r.lowest[c] = std::min(r.lowest[c], rig.fx.getDropoutEnvelope(c));
        r.differed |= rig.fx.getDropoutCounter(0) != rig.fx.getDropoutCounter(1);
    }
    return r;
}
} // namespace

TEST(VolumeMods, DropoutsFollowTheirAmountAndStereo)
{
    const DropoutRun none = runDropouts(0.0f, 1.0f);
    EXPECT_EQ(none.lowest[0], 1.0f) << "Dropouts 0: lengths of 0 frames, no dropout starts";
    EXPECT_EQ(none.lowest[1], 1.0f);

    const DropoutRun linked = runDropouts(1.0f, 0.5f);
    EXPECT_LT(linked.lowest[0], 0.5f) << "full dropouts reach deep";
    EXPECT_FALSE(linked.differed) << "stereo 50 %: both channels drop out together";

    const DropoutRun independent = runDropouts(1.0f, 0.6f);
    EXPECT_LT(independent.lowest[1], 0.5f);
    EXPECT_TRUE(independent.differed) << "above 50 % the channels draw their own lengths";
}

TEST(VolumeMods, StereoZeroGivesBothChannelsTheSameGain)
{
    ModRig<VolumeMods> rig;
    rig.prepareWith(Row{VolumeMods::volDepth, 1.0f}, Row{VolumeMods::volDropOuts, 1.0f});
    Stereo in(48000 * 2), out(in.left.size());
    fillNoise(in, 0.5f, 3, true);
    rig.run(in, out);
    EXPECT_EQ(out.left, out.right);
    EXPECT_NE(out.left, in.left) << "the level moves";
}

TEST(VolumeMods, DeclaresNinePrimaryRowsOfTen)
{
    VolumeMods fx(nullptr, nullptr);
    EXPECT_EQ(fx.getCount(0), 9);
    EXPECT_EQ(fx.getCount(1), 10);
    EXPECT_EQ(fx.findParameter("VolDepthOffset", 0), 9);
    char text[64];
    fx.getParameterInfo(VolumeMods::volBalance)->type->getValueText(text, sizeof text, 0.5f);
    EXPECT_STREQ(text, "F:100% S:100%");
}
