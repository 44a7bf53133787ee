#include "SurroundRig.h"

#include "dsp/effects/surround/StereoSurroundPan.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(StereoSurroundPan, MatrixSettings)
{
    EffectOn<StereoSurroundPan> flat;
    flat.fx.setParameter(4, 0.0f);
    flat.fx.setParameter(1, 0.9f);
    flat.fx.setParameter(2, 0.1f);
    flat.fx.setStreamInfo(&flat.info);
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 5; ++o)
            EXPECT_FLOAT_EQ(flat.fx.getGain(i, o), 0.5f) << "Divergence 0: " << i << ">" << o;

    float x = 0.0f, y = 0.0f;
    StereoSurroundPan::centreFactors(100.0f, x, y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 0.0f);
    StereoSurroundPan::centreFactors(0.0f, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(y, 0.7087f, 1e-4f);

    EffectOn<StereoSurroundPan> straight, swapped;
    swapped.fx.setParameter(5, 1.0f);
    swapped.fx.setParameter(2, 0.8f);
    straight.fx.setParameter(2, 0.8f);
    straight.fx.setStreamInfo(&straight.info);
    swapped.fx.setStreamInfo(&swapped.info);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(straight.fx.getGain(i, 2), swapped.fx.getGain(i, 3)) << "RL swaps the rear outputs";
        EXPECT_FLOAT_EQ(straight.fx.getGain(i, 3), swapped.fx.getGain(i, 2));
    }

    // LFE Level 0 keeps channel 5; channels 2-5 are added to.
    SixChannels in = distinct(512), out(512);
    renderSix(straight.fx, in, out, 512);
    for (std::size_t i = 0; i < 512; ++i)
    {
        ASSERT_EQ(out[5][i], in[5][i]);
        ASSERT_NEAR(out[2][i], straight.fx.getGain(0, 2) * in[0][i] + straight.fx.getGain(1, 2) * in[1][i] + in[2][i], 1e-5f);
    }
}

TEST(StereoSurroundPan, AutoOffHoldsThePhaseAndSyncFollowsTheSong)
{
    EffectOn<StereoSurroundPan> rig;
    SixChannels in = distinct(4096), out(4096);
    renderSix(rig.fx, in, out, 512);
    EXPECT_EQ(rig.fx.getPhase(), 1.0f);

    EffectOn<StereoSurroundPan> synced;
    synced.fx.setParameter(8, 1.0f);  // "Right"
    synced.fx.setParameter(9, 1.0f);  // Sync on
    synced.fx.setParameter(10, 0.6f); // item 9: "4", one cycle per beat
    EXPECT_NE(synced.fx.getParameterInfo(10)->type, rig.fx.getParameterInfo(10)->type) << "the Rate row shows the sync list";
    EXPECT_TRUE(synced.fx.isTempoSyncable(10));
    synced.info.songPosition = 0.25;
    std::uint64_t flags = 0;
    synced.fx.process(in.channels(), out.channels(), 64, &flags, 0);
    EXPECT_NEAR(synced.fx.getPhase(), 0.5f, 0.01f) << "a quarter beat in at 2 x 1 cycle per beat: fmod(0.5 + 1, 2) - 1";
}
