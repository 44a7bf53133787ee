#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Transient.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(Transient, NeutralAmountsLeaveOnlyTheOutputGain)
{
    EffectRig rig("Transient");
    rig.fx().setParameter(Transient::output, 0.6f);
    rig.fx().setParameter(Transient::limit, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(9600), out(9600);
    fillBursts(in, 48000.0f);
    rig.render(in, out, 512);
    const float g = std::exp(0.1f * 4.60517f);
    for (std::size_t i = 0; i < 9600; i += 53)
        ASSERT_NEAR(out.left[i], in.left[i] * g, 1e-5f) << i;
}

TEST(Transient, LimitKeepsTheOutputInRangeAndReportsIt)
{
    EffectRig rig("Transient");
    rig.fx().setParameter(Transient::output, 1.0f); // +20 dB
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(9600), out(9600);
    fillBursts(in, 48000.0f);
    rig.render(in, out, 512);
    for (float v : out.left)
        ASSERT_LE(std::fabs(v), 1.0f);
    std::int64_t size = 0;
    EXPECT_LT(*static_cast<const float*>(rig.fx().getData(fourCC("lmet"), &size)), -0.1f);
}

TEST(Transient, SustainFilterRowKeepsTheHpFilterFrequency)
{
    EffectRig rig("Transient");
    rig.fx().setParameter(Transient::hpFilterCutoff, 0.25f); // 500 Hz
    const float before = static_cast<Transient&>(rig.fx()).getSustainKeyFilter().F;
    rig.fx().setParameter(Transient::sustainHpFilterCutoff, 0.2f);
    const MultimodeFilter& sustain = static_cast<Transient&>(rig.fx()).getSustainKeyFilter();
    MultimodeFilter reference;
    reference.init();
    reference.setMode6();
    reference.setFrequency(500.0f / 48000.0f, 0.2f * 2000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(sustain.F, reference.F);
    EXPECT_NE(sustain.F, before) << "before this call the sustain key still had the default frequency";
    EXPECT_FLOAT_EQ(static_cast<Transient&>(rig.fx()).getAttackKeyFilter().F, reference.F);
}

TEST(Transient, AttackBoostRaisesOnsets)
{
    EffectRig plain("Transient"), boosted("Transient");
    boosted.fx().setParameter(Transient::attack, 1.0f);
    boosted.fx().setParameter(Transient::limit, 0.0f);
    boosted.fx().setStreamInfo(&boosted.info);
    Stereo in(19200), a(19200), b(19200);
    fillBursts(in, 48000.0f);
    plain.render(in, a, 512);
    boosted.render(in, b, 512);
    float pa = 0.0f, pb = 0.0f;
    for (std::size_t i = 9600; i < 9600 + 480; ++i) // the second burst's onset
    {
        pa = std::max(pa, std::fabs(a.left[i]));
        pb = std::max(pb, std::fabs(b.left[i]));
    }
    EXPECT_GT(pb, pa * 1.2f);
}
