// HarmonicEQ: sizes at 44.1 kHz, the decimation floor below 7200 Hz, pass-through modes, the comb
// tuned to the detected period and the ring modulator's extremes.

#include "support/EqMeasure.h"

#include "dsp/effects/eq/HarmonicEQ.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
HarmonicEQ& harmonicEQ(EffectRig& rig) { return static_cast<HarmonicEQ&>(rig.fx()); }

float modeValue(int mode) { return static_cast<float>(mode) / 5.0f; }

float peakFrom(const Stereo& s, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < s.left.size(); ++i)
        p = std::max(p, std::fabs(s.left[i]));
    return p;
}
} // namespace

TEST(HarmonicEQ, SizesAt44100)
{
    EffectRig rig("HarmonicEQ", 44100.0f);
    EXPECT_EQ(harmonicEQ(rig).decimation(), 6);
    EXPECT_EQ(harmonicEQ(rig).lagCount(), 77);
    EXPECT_EQ(harmonicEQ(rig).analysisLength(), 162);
    EXPECT_EQ(harmonicEQ(rig).delayFrames(), 4410);
    EXPECT_FLOAT_EQ(harmonicEQ(rig).period(), 24.5f);
}

TEST(HarmonicEQ, RatesBelow7200HzDecimateByOne)
{
    EffectRig rig("HarmonicEQ", 4000.0f);
    EXPECT_EQ(harmonicEQ(rig).decimation(), 1);
    rig.fx().setParameter(HarmonicEQ::mode, modeValue(HarmonicEQ::comb));
    rig.fx().setParameter(HarmonicEQ::gain, 0.0f);
    Stereo in(8000), out(8000);
    fillSine(in, 200.0f, 4000.0f);
    rig.render(in, out, 512);
    EXPECT_TRUE(allFinite(out));
    EXPECT_NEAR(harmonicEQ(rig).period(), 20.0f, 0.5f) << "a 200 Hz period at 4 kHz";
}

TEST(HarmonicEQ, ListModesAndAHalfCombPassTheInput)
{
    for (int mode : {0, 1, 2, 3, 4})
    {
        SCOPED_TRACE(mode);
        EffectRig rig("HarmonicEQ", 44100.0f);
        apply(rig, {{HarmonicEQ::mode, modeValue(mode)}, {HarmonicEQ::gain, 0.5f}});
        Stereo in = noise(8192), out(8192);
        rig.render(in, out, 512);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
}

TEST(HarmonicEQ, CombAtOnePeriodCancelsAPeriodicInput)
{
    EffectRig rig("HarmonicEQ", 44100.0f);
    const float harmonicOne = std::log(2.0f) / std::log(8.0f); // 0.5 x 8^n = 1
    apply(rig, {{HarmonicEQ::mode, modeValue(HarmonicEQ::comb)}, {HarmonicEQ::gain, 0.0f}, {HarmonicEQ::harmonic, harmonicOne}});
    Stereo in(44100), out(44100);
    fillSine(in, 245.0f, 44100.0f); // a period of 180 samples
    rig.render(in, out, 512);
    EXPECT_NEAR(harmonicEQ(rig).period(), 180.0f, 1.0f);
    EXPECT_LT(peakFrom(out, 30000), 0.05f) << "x minus x one period earlier";
}

TEST(HarmonicEQ, RingModulatorExtremes)
{
    EffectRig bypass("HarmonicEQ", 44100.0f);
    apply(bypass, {{HarmonicEQ::mode, 1.0f}, {HarmonicEQ::gain, 0.0f}});
    Stereo in = noise(4096), out(4096);
    bypass.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);

    EffectRig full("HarmonicEQ", 44100.0f);
    apply(full, {{HarmonicEQ::mode, 1.0f}, {HarmonicEQ::gain, 1.0f}});
    Stereo dc(4096, 0.5f), ring(4096);
    full.render(dc, ring, 512);
    float lo = 1.0f, hi = -1.0f;
    for (float v : ring.left)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(hi, 0.5f, 0.01f) << "s x x with the parabolic sine reaching 1";
    EXPECT_NEAR(lo, -0.5f, 0.01f);
}
