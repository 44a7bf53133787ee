// ProfiledEQ: depth 0 and "Neutral", the faded first high-pass, the profile crossfade through
// dry, the vary range and an audible depth glide.

#include "support/EqMeasure.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/eq/ProfiledEQ.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
ProfiledEQ& profiled(EffectRig& rig) { return static_cast<ProfiledEQ&>(rig.fx()); }
float profileValue(int index) { return static_cast<float>(index) / 31.0f; }
} // namespace

TEST(ProfiledEQ, NeutralRunsOnlyTheLowPassesAndDepthZeroIsFlat)
{
    EffectRig rig("ProfiledEQ");
    for (int s = 0; s < ProfiledEQ::sectionCount; ++s)
        EXPECT_EQ(profiled(rig).isActive(s), s >= ProfiledEQ::lp1) << s;
    apply(rig, {{ProfiledEQ::profile, profileValue(1)}, {ProfiledEQ::depth, 0.0f}});
    EXPECT_FLOAT_EQ(profiled(rig).highpassFade(0), 0.0f) << "high-passes at 10 Hz, faded out";
    const MeasuredResponse r = measure(rig);
    EXPECT_NEAR(r.dbAt(1000.0), 0.0, 0.05);
    EXPECT_NEAR(r.dbAt(100.0), 0.0, 0.05);
}

TEST(ProfiledEQ, AmpBass1AtFullDepthFadesItsFirstHighPass)
{
    EffectRig rig("ProfiledEQ");
    apply(rig, {{ProfiledEQ::profile, profileValue(1)}, {ProfiledEQ::depth, 1.0f}});
    EXPECT_EQ(profiled(rig).appliedProfile(), 1);
    EXPECT_NEAR(profiled(rig).highpassFade(0), 1.0f / 3.0f, 1e-6f);
    const MeasuredResponse r = measure(rig);
    EXPECT_GT(r.dbAt(141.0) - r.dbAt(1000.0), 10.0) << "the +16.6 dB 141 Hz peak of section B";
    EXPECT_LT(r.dbAt(20000.0), r.dbAt(1000.0) - 10.0) << "the 16.3 kHz low-passes";
}

TEST(ProfiledEQ, ProfileChangeFadesToDryAndBack)
{
    EffectRig rig("ProfiledEQ", 48000.0f, 1);
    apply(rig, {{ProfiledEQ::profile, profileValue(27)}, {ProfiledEQ::depth, 1.0f}});
    rig.fx().setParameter(ProfiledEQ::profile, profileValue(22));
    Stereo in(1, 0.1f), out(1);
    int toDry = 0, back = 0;
    for (int frame = 0; frame < 3000; ++frame)
    {
        rig.render(in, out, 1);
        if (profiled(rig).appliedProfile() == 27)
            ++toDry;
        else if (profiled(rig).crossfade() > 0.0f)
            ++back;
    }
    EXPECT_NEAR(toDry, 1000, 1) << "frames to dry";
    EXPECT_NEAR(back, 1000, 1) << "frames back";
    EXPECT_EQ(profiled(rig).crossfade(), 0.0f);
    EXPECT_EQ(profiled(rig).appliedProfile(), 22);
}

TEST(ProfiledEQ, VaryKeepsTheDepthTargetBetween032And1)
{
    seedRandomForThisThread(7);
    EffectRig rig("ProfiledEQ");
    apply(rig, {{ProfiledEQ::profile, profileValue(9)}, {ProfiledEQ::depth, 0.8f}, {ProfiledEQ::vary, 1.0f}});
    Stereo in(14400, 0.1f), out(14400);
    float lo = 1.0f, hi = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        rig.render(in, out, 480);
        lo = std::min(lo, profiled(rig).varyTarget());
        hi = std::max(hi, profiled(rig).varyTarget());
    }
    EXPECT_GE(lo, 0.32f - 1e-6f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, 0.6f);
    EXPECT_GT(hi, 0.95f);
}

TEST(ProfiledEQ, DepthGlideIsHeard)
{
    EffectRig rig("ProfiledEQ");
    apply(rig, {{ProfiledEQ::profile, profileValue(18)}, {ProfiledEQ::depth, 0.0f}}); // "Phone Handset", flat
    Stereo in(48000), flat(48000), shaped(48000);
    fillSine(in, 200.0f, 48000.0f);
    rig.render(in, flat, 480);
    rig.fx().setParameter(ProfiledEQ::depth, 1.0f);
    rig.render(in, shaped, 480);
    EXPECT_GT(profiled(rig).currentDepth(), 0.9f);
    float a = 0.0f, b = 0.0f;
    for (std::size_t i = 43200; i < 48000; ++i)
    {
        a = std::max(a, std::fabs(flat.left[i]));
        b = std::max(b, std::fabs(shaped.left[i]));
    }
    EXPECT_LT(b, 0.5f * a) << "200 Hz falls well under the 1500 Hz high-pass once the depth has moved";
}
