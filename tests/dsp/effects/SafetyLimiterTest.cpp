#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/SafetyLimiter.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(SafetyLimiter, QuietBlockPassesAndASpikeIsHalved)
{
    EffectRig rig("SafetyLimiter");
    Stereo quiet(512), out(512);
    fillSine(quiet, 1000.0f, 48000.0f, 0.98f);
    rig.render(quiet, out, 512);
    EXPECT_EQ(out.left, quiet.left);

    rig.fx().setParameter(SafetyLimiter::attack, 0.0f); // each sample by its own peak
    Stereo spike(512, 0.0f), o(512);
    spike.left[200] = spike.right[200] = 2.0f;
    rig.render(spike, o, 512);
    // Divided by its level 2.01 (the left channel's 0.01 enters the envelope).
    EXPECT_FLOAT_EQ(o.left[200], 2.0f / 2.01f);
    EXPECT_FLOAT_EQ(o.right[200], 2.0f / 2.01f);
    EXPECT_EQ(o.left[199], 0.0f);
}

TEST(SafetyLimiter, CallsLongerThanThePreparedBlockStayInBounds)
{
    EffectRig rig("SafetyLimiter", 48000.0f, 64); // work buffer of 64 frames
    Stereo in(5000), out(5000);
    fillSine(in, 100.0f, 48000.0f, 3.0f);
    rig.processOnce(in, out, 5000, false);
    float peak = 0.0f;
    for (float v : out.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f + 1e-6f);
    EXPECT_GT(std::fabs(out.left[4999]), 0.0f) << "the whole call was rendered";
}
