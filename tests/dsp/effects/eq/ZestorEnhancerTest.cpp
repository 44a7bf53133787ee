// Zestor (two shelves of an owned ParametricEQ) and the Enhancer (dry signal plus three paths).

#include "support/EqMeasure.h"

#include "dsp/effects/eq/Enhancer.h"
#include "dsp/effects/eq/Zestor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(Zestor, DrivesTheEqualisersShelvesWithItsMidBandsOff)
{
    EffectRig rig("Zestor");
    const auto& eq = static_cast<Zestor&>(rig.fx()).equaliser();
    EXPECT_FALSE(eq.section(ParametricEQ::lowMidBand).targetEnabled);
    EXPECT_FALSE(eq.section(ParametricEQ::highMidBand).targetEnabled);
    Stereo in = noise(2048), out(2048);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left) << "both knobs at the centre: the shelves are at 0 dB";

    apply(rig, {{Zestor::low, 1.0f}});
    EXPECT_FLOAT_EQ(eq.getParameter(ParametricEQ::lowGain), 1.0f);
    const MeasuredResponse r = measure(rig);
    EXPECT_NEAR(r.dbAt(20.0), 12.0, 0.3);
}

TEST(Zestor, FrequencyKeysTakeOnlyFourByteValues)
{
    EffectRig rig("Zestor");
    const auto& eq = static_cast<Zestor&>(rig.fx()).equaliser();
    const float n = 0.8f;
    const double wide = 0.8;
    EXPECT_TRUE(rig.fx().setData(Zestor::keyLowFreq, &wide, 8));
    EXPECT_FLOAT_EQ(eq.getParameter(ParametricEQ::lowFreq), 0.4114f) << "size 8: true and no change";
    EXPECT_TRUE(rig.fx().setData(Zestor::keyLowFreq, nullptr, 4));
    EXPECT_TRUE(rig.fx().setData(Zestor::keyLowFreq, &n, 4));
    EXPECT_FLOAT_EQ(eq.getParameter(ParametricEQ::lowFreq), 0.8f);
    EXPECT_TRUE(rig.fx().setData(Zestor::keyHighFreq, &n, 4));
    EXPECT_FLOAT_EQ(eq.getParameter(ParametricEQ::highFreq), 0.8f);
    EXPECT_FALSE(rig.fx().setData(4, &n, 4));
}

TEST(Enhancer, ZeroAmountsGiveTheInputPlusTheOffset)
{
    EffectRig rig("Enhancer");
    Stereo in = noise(4096), out(4096);
    rig.render(in, out, 512);
    for (std::size_t i = 0; i < in.left.size(); i += 97)
    {
        ASSERT_NEAR(out.left[i], in.left[i] + 1e-8f, 1e-7f) << i;
        ASSERT_NEAR(out.right[i], in.right[i] + 1e-8f, 1e-7f) << i;
    }
}

TEST(Enhancer, PathsAndTheirSigns)
{
    EffectRig rig("Enhancer");
    rig.fx().setParameter(Enhancer::harmonics, 0.5f);
    EXPECT_FLOAT_EQ(static_cast<Enhancer&>(rig.fx()).target(Enhancer::harm), 1.0f);
    rig.fx().setParameter(Enhancer::harmPhase, 1.0f);
    EXPECT_FLOAT_EQ(static_cast<Enhancer&>(rig.fx()).target(Enhancer::harm), -1.0f);

    // Low Gain feeds the bass path from the sum: a left-only input adds bass to the right.
    apply(rig, {{Enhancer::harmonics, 0.0f}, {Enhancer::lowGain, 1.0f}});
    Stereo in(4800), out(4800);
    fillSine(in, 60.0f, 48000.0f);
    in.right.assign(4800, 0.0f);
    rig.render(in, out, 512);
    float peak = 0.0f;
    for (std::size_t i = 2400; i < 4800; ++i)
        peak = std::max(peak, std::fabs(out.right[i]));
    EXPECT_GT(peak, 0.3f);
}
