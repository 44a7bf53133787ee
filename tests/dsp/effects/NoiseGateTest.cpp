#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
NoiseGate& noiseGateOf(EffectRig& rig) { return static_cast<NoiseGate&>(rig.fx()); }
} // namespace

TEST(NoiseGate, StartsOpenAndHysteresisKeepsAnOpenGateOpen)
{
    EffectRig rig("NoiseGate");
    rig.fx().setParameter(NoiseGate::thresh, 0.75f); // -30 dB; closes at -36 dB
    rig.fx().setParameter(NoiseGate::hold, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    EXPECT_EQ(noiseGateOf(rig).getGain(), 1.0f);
    const float between = std::pow(10.0f, -33.0f / 20.0f);
    Stereo band(9600, between), out(9600);
    rig.render(band, out, 512);
    EXPECT_EQ(noiseGateOf(rig).getGain(), 1.0f) << "between the thresholds an open gate stays open";

    Stereo quiet(48000, 0.0f);
    Stereo o(48000);
    rig.render(quiet, o, 512);
    EXPECT_LT(noiseGateOf(rig).getGain(), 0.01f);
    rig.render(band, out, 512);
    EXPECT_LT(noiseGateOf(rig).getGain(), 0.01f) << "...but does not open a closed one";
    EXPECT_EQ(noiseGateOf(rig).getHoldCounter(), -1);
}

TEST(NoiseGate, DenoiseCutoffsAreUsedAsGivenFrom44100Up)
{
    // c = -sin(pi/4 - t) / sin(pi/4 + t), t = pi f / fs, for the open cutoff 22 kHz and the
    // lowest step: from 44.1 kHz up at f itself; below, 22 kHz is past half the rate and held at
    // 0.499 fs.
    const struct
    {
        float rate;
        float hz;
        double ratio; // the design's f / fs
    } cases[] = {
        {44100.0f, 22000.0f, 22000.0 / 44100.0}, {44100.0f, 362.0f, 362.0 / 44100.0},
        {48000.0f, 22000.0f, 22000.0 / 48000.0}, {96000.0f, 22000.0f, 22000.0 / 96000.0},
        {192000.0f, 10000.0f, 10000.0 / 192000.0}, {32000.0f, 22000.0f, 0.499},
        {22050.0f, 22000.0f, 0.499},
    };
    for (const auto& c : cases)
    {
        const double t = 3.141592653589793 * c.ratio;
        const double expected = -std::sin(0.7853981633974483 - t) / std::sin(0.7853981633974483 + t);
        EXPECT_NEAR(NoiseGate::denoiseCoefficient(c.hz, c.rate), expected, 2e-6) << c.hz << " Hz at " << c.rate;
    }
}

TEST(NoiseGate, HoldCounterSaturatesInsteadOfWrapping)
{
    EffectRig rig("NoiseGate");
    Stereo quiet(48000, 0.0f), out(48000);
    rig.render(quiet, out, 512);
    const float closed = noiseGateOf(rig).getGain();
    // A counter lowered without bound would pass the int32 limit here and reopen the gate.
    noiseGateOf(rig).setHoldCounterForTest(std::numeric_limits<std::int32_t>::min() + 4);
    Stereo q(512, 0.0f), o(512);
    rig.render(q, o, 512);
    EXPECT_LE(noiseGateOf(rig).getGain(), closed);
    EXPECT_LT(noiseGateOf(rig).getHoldCounter(), 0);
}

TEST(NoiseGate, DepthZeroIsTransparent)
{
    EffectRig rig("NoiseGate");
    rig.fx().setParameter(NoiseGate::depth, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(48000), out(48000);
    fillSine(in, 300.0f, 48000.0f, 1e-5f);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
}

TEST(NoiseGate, DenoiseCutoffGlidesTo362HzWithoutHighContent)
{
    EffectRig rig("NoiseGate");
    rig.fx().setParameter(NoiseGate::denoiseFilter, 1.0f);
    rig.fx().setParameter(NoiseGate::thresh, 0.0f); // -120 dB: the gate stays open
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(96000), out(96000);
    fillSine(in, 60.0f, 48000.0f, 0.01f);
    rig.render(in, out, 512);
    EXPECT_NEAR(noiseGateOf(rig).getCutoff(), 362.0f, 1.0f);
}
