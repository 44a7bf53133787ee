// VinylNoise: depth 0 adds nothing audible, the gate commands and the never-closing release.

#include "dsp/effects/distortion/VinylNoise.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(VinylNoise, DepthZeroAddsOnlyTheGuard)
{
    EffectRig rig("VinylNoise");
    Stereo in(24000), out(24000);
    fillSine(in, 440.0f, 48000.0f);
    rig.render(in, out, 512);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i] + 1e-8f, 1e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i] + 1e-8f, 1e-6f) << i;
    }
}

TEST(VinylNoise, GateCommandsRaiseTheThreshold)
{
    EffectRig rig("VinylNoise");
    auto& fx = static_cast<VinylNoise&>(rig.fx());
    EXPECT_EQ(fx.getThresholdMultiplier(), 10.0f);
    EXPECT_TRUE(fx.setData(fourCC("redu"), nullptr, 0));
    EXPECT_EQ(fx.getThresholdMultiplier(), 20.0f);
    EXPECT_TRUE(fx.setData(fourCC("red2"), nullptr, 0));
    EXPECT_EQ(fx.getThresholdMultiplier(), 50.0f);
    EXPECT_FALSE(fx.setData(fourCC("red3"), nullptr, 0));
    EXPECT_EQ(fx.getThresholdMultiplier(), 50.0f);
}

TEST(VinylNoise, ReleaseAtItsTopNeverClosesTheGate)
{
    const VinylNoise::xvParameterTypeRelease type;
    char text[32];
    type.getValueText(text, sizeof text, 0.995f);
    EXPECT_EQ(std::string(text), "Inf");
    type.getValueText(text, sizeof text, 0.0f);
    EXPECT_NE(std::string(text), "Inf");

    EffectRig rig("VinylNoise");
    auto& fx = static_cast<VinylNoise&>(rig.fx());
    fx.setParameter(VinylNoise::depth, 0.8f);
    fx.setParameter(VinylNoise::releaseRow, 1.0f);
    fx.setStreamInfo(&rig.info);
    EXPECT_EQ(fx.getReleaseMultiplier(), 1.0f);
    Stereo loud(9600), out(9600);
    fillSine(loud, 440.0f, 48000.0f, 0.8f);
    rig.render(loud, out, 512);
    ASSERT_EQ(fx.getGateHold(), 1.0f) << "the gate never opened";
    Stereo quiet(96000), rest(96000);
    rig.render(quiet, rest, 512); // silent, but not flagged: two seconds of rendering
    EXPECT_EQ(fx.getGateHold(), 1.0f);
    EXPECT_TRUE(allFinite(rest));
}
