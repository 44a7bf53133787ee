#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Gate.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Gate& gateOf(EffectRig& rig) { return static_cast<Gate&>(rig.fx()); }
std::int32_t gateState(J5Effect& fx)
{
    std::int64_t size = 0;
    const void* p = fx.getData(9, &size);
    EXPECT_EQ(size, 4);
    return p ? *static_cast<const std::int32_t*>(p) : -1;
}
} // namespace

TEST(Gate, RangeMinus100InvertsTheGate)
{
    EffectRig rig("Gate");
    rig.fx().setParameter(Gate::range, 0.0f); // -100 %
    rig.fx().setStreamInfo(&rig.info);
    EXPECT_FLOAT_EQ(gateOf(rig).getOpenTarget(), 1e-8f);
    EXPECT_FLOAT_EQ(gateOf(rig).getClosedTarget(), 1.0f);
    Stereo in(4800, 0.5f), out(4800);
    rig.render(in, out, 512);
    EXPECT_NEAR(out.left[4799], 0.5e-8f, 1e-12f);
}

TEST(Gate, ThresholdIsStrictAndStateFollowsTheBlock)
{
    EffectRig rig("Gate");
    rig.fx().setParameter(Gate::thresh, 0.5f); // -30 dB
    rig.fx().setStreamInfo(&rig.info);
    const float threshold = std::pow(10.0f, -30.0f / 20.0f);
    Stereo at(512, threshold), out(512);
    rig.render(at, out, 512);
    EXPECT_EQ(gateState(rig.fx()), 1) << "a level equal to the threshold does not trigger (Hold set: 1)";
    Stereo above(512, threshold * 1.01f);
    rig.render(above, out, 512);
    EXPECT_EQ(gateState(rig.fx()), 2);

    EffectRig noHold("Gate", 500.0f, 512); // below 1000 Hz the shortest Hold rounds to 0 samples
    noHold.fx().setParameter(Gate::hold, 0.0f);
    noHold.fx().setStreamInfo(&noHold.info);
    Stereo quiet(512, 0.0f);
    noHold.render(quiet, out, 512);
    EXPECT_EQ(gateState(noHold.fx()), 0);
}

// The key is the difference of two allpass paths of the halved input: in the pass band the two
// paths are opposite in phase, so the key carries the input's full amplitude (the halving at the
// input is undone by the difference).
TEST(Gate, ListenOutputsTheKeyFilteredSignal)
{
    EffectRig rig("Gate");
    rig.fx().setParameter(Gate::keyFilter, 1.0f); // "Listen"
    rig.fx().setStreamInfo(&rig.info);
    EXPECT_EQ(gateOf(rig).getKeyLowCoef(), 1.0f) << "Lowpass at its top disables the key low-pass exactly";
    Stereo in(9600), out(9600);
    fillSine(in, 5000.0f, 48000.0f, 0.8f);
    rig.render(in, out, 512);
    float peak = 0.0f;
    for (std::size_t i = 4800; i < 9600; ++i)
        peak = std::max(peak, std::fabs(out.left[i]));
    EXPECT_NEAR(peak, 0.8f, 0.02f);
    Stereo low(9600), lowOut(9600);
    rig.fx().setParameter(Gate::highpass, 0.5f); // 632 Hz
    fillSine(low, 50.0f, 48000.0f, 0.8f);
    rig.render(low, lowOut, 512);
    float lowPeak = 0.0f;
    for (std::size_t i = 4800; i < 9600; ++i)
        lowPeak = std::max(lowPeak, std::fabs(lowOut.left[i]));
    EXPECT_LT(lowPeak, 0.1f) << "the key high-pass removes a low tone";
}

TEST(Gate, RangeZeroStartsClosedAndSettlesAtUnity)
{
    EffectRig rig("Gate");
    rig.fx().setParameter(Gate::range, 0.5f);
    rig.fx().setStreamInfo(&rig.info);
    EXPECT_EQ(gateOf(rig).getGain(), 0.0f);
    Stereo in(48000, 0.001f), out(48000);
    rig.render(in, out, 512);
    EXPECT_NEAR(out.left[47999], 0.001f, 1e-6f);
}
