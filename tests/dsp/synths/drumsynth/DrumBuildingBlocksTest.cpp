#include "dsp/synths/drumsynth/BlepOscillator.h"
#include "dsp/synths/drumsynth/DrumLadderFilter.h"
#include "dsp/synths/drumsynth/DrumMath.h"
#include "dsp/synths/drumsynth/DrumShapers.h"
#include "dsp/synths/drumsynth/DrumWaveTable.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drumBuildingBlocksTest
{
using namespace Olvex::J5M;

TEST(DrumWaveTable, SkewedSineMatchesItsTellingValues)
{
    const auto& s = DrumWaveTable::skewedSine();
    const struct
    {
        int i;
        float v;
    } cases[] = {{0, 0.0f}, {1, -0.000609504f}, {1250, -0.71875f}, {2449, -1.00046f}, {2500, -1.0f}, {3750, -0.691964f}, {5000, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(s[c.i], c.v, 2e-4f) << c.i;
    for (int i = 1; i < DrumWaveTable::size; i += 97)
        EXPECT_NEAR(s[DrumWaveTable::size - i], -s[i], 1e-5f) << i;
    const auto& c = DrumWaveTable::cubedSine();
    EXPECT_NEAR(c[2449], -1.00137f, 2e-4f);
    EXPECT_NEAR(c[1250], -0.371307f, 2e-4f);
}

TEST(DrumWaveTable, LookupWrapsEveryPhase)
{
    const auto& s = DrumWaveTable::skewedSine();
    EXPECT_FLOAT_EQ(s.read(3.7f), s.read(0.7f));
    EXPECT_NEAR(s.read(-0.25f), s[7500], 1e-4f);
    EXPECT_GT(s.read(-0.25f), 0.99f);
    EXPECT_NEAR(s.read(0.00005f), 0.5f * (s[0] + s[1]), 1e-5f);
    // Far outside the rule's range, and non-finite phases, still read inside the table.
    for (float p : {-12.3f, 1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const float v = s.read(p);
        EXPECT_TRUE(std::isfinite(v)) << p;
        EXPECT_LE(std::fabs(v), 1.01f) << p;
    }
}

TEST(TriplePhaseOscillator, MainAndSideOutputs)
{
    const auto& s = DrumWaveTable::skewedSine();
    TriplePhaseOscillator o;
    o.init(0.25f);
    float side = 0.0f;
    EXPECT_FLOAT_EQ(o.render(0.5f, 0.25f, 0.5f, 0.125f, 0.25f, side), s.read(0.25f));
    EXPECT_FLOAT_EQ(side, 0.75f * s.read(0.25f));
    EXPECT_FLOAT_EQ(o.p1, 0.75f);
    o.render(0.5f, 0.5f, 0.0f, 0.5f, 0.0f, side);
    o.wrap();
    EXPECT_FLOAT_EQ(o.p1, 0.25f);
    EXPECT_LT(o.p2, 1.0f);
}

TEST(LoopedSampleReader, ReadsFramesAndMidpointsAndNeverLeavesTheSample)
{
    const std::int16_t frames[4] = {0, 16384, -16384, 32767};
    LoopedSampleReader r;
    r.init(frames, 4, 1.0f / 44100.0f, 0.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(r.read(100.0f), frames[i % 4] / 32768.0f) << i;
    r.init(frames, 4, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(r.read(50.0f), 0.0f);
    EXPECT_FLOAT_EQ(r.read(50.0f), 0.25f); // between frames 0 and 1
    r.init(frames, 4, 0.0f, -7.5f);        // wrapped into the sample
    for (float speed : {-300.0f, 1e7f, -1e7f})
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(std::isfinite(r.read(speed)));
    LoopedSampleReader none;
    none.init(nullptr, 4, 0.0f, 0.0f);
    EXPECT_EQ(none.read(100.0f), 0.0f);
    EXPECT_EQ(none.position, 0.0f);
}

TEST(BlepOscillator, WrapReportClampingAndBothNameSets)
{
    BlepOscillator o;
    o.init(48000.0f, 0.9f);
    EXPECT_EQ(o.frequency, 440.0f);
    float wrap = -1.0f;
    int wraps = 0;
    for (int i = 0; i < 200; ++i)
    {
        const float before = o.phaseCycles();
        o.renderSaw(4800.0f, &wrap); // 0.1 cycle per sample
        if (o.phaseCycles() < before)
        {
            ++wraps;
            EXPECT_GE(wrap, 0.0f);
            EXPECT_LT(wrap, 1.0f);
            EXPECT_NEAR(wrap, o.phaseRadians / o.increment, 1e-6f);
        }
    }
    EXPECT_EQ(wraps, 20);
    o.init(48000.0f, 0.0f);
    o.renderSaw(1e9f, nullptr);
    EXPECT_FLOAT_EQ(o.increment, 0.5f * 48000.0f * o.twoPiOverSampleRate); // clamped to Nyquist
    o.init(48000.0f, 0.3f);
    const float constant = o.renderTriangle(-50.0f, nullptr);
    EXPECT_EQ(o.increment, 0.0f);
    EXPECT_EQ(o.renderTriangle(-50.0f, nullptr), constant);
    // The PhaseOscillator names run the same code.
    PhaseOscillator a, b;
    a.init(44100.0f, 0.2f);
    b.init(44100.0f, 0.2f);
    for (int i = 0; i < 500; ++i)
    {
        float wa = 0.0f, wb = 0.0f;
        ASSERT_EQ(a.tickSaw(&wa, 300.0f + i), b.renderSaw(300.0f + i, &wb));
        ASSERT_EQ(wa, wb);
        ASSERT_EQ(a.tickTriangle(nullptr, 200.0f), b.renderTriangle(200.0f, nullptr));
    }
    EXPECT_EQ(a.phase(), b.phaseCycles());
    o.init(48000.0f, 0.0f);
    EXPECT_FLOAT_EQ(o.triangleValue(), 1.0f);
    o.init(48000.0f, 0.5f);
    EXPECT_FLOAT_EQ(o.triangleValue(), -1.0f);
}

TEST(BlepOscillator, BandLimitedFormsStayBounded)
{
    BlepOscillator o;
    o.init(48000.0f, 0.0f);
    double mean = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float s = o.renderSawBlep(1000.0f);
        ASSERT_LE(std::fabs(s), 1.01f);
        mean += s;
    }
    EXPECT_NEAR(mean / 48000.0, 0.0, 0.01);
    for (int i = 0; i < 48000; ++i)
        ASSERT_LE(std::fabs(o.renderSquareBlep(3000.0f)), 1.01f);
    EXPECT_EQ(o.blepResidual(0.5f), 0.0f);
}

TEST(DrumLadderFilter, MixEnvelopeAndSaturationLimit)
{
    DrumLadderFilter f;
    f.setup(0, false, 48000.0f, 0.5f, 0.3f, 0.5f, 1.0f, 0.0f);
    float p, k;
    f.updateCoefficients(p, k);
    EXPECT_EQ(p, f.stageCoefficient());
    for (int i = 0; i < 100; ++i)
    {
        float l = 0.3f, r = -0.2f;
        f.process(l, r, true);
        ASSERT_EQ(l, 0.3f); // mix 0 passes the input unchanged
        ASSERT_EQ(r, -0.2f);
    }
    EXPECT_LT(f.envelope(), 1.0f);
    // Mode 5 (high) with mix 1: a constant input decays toward 0.
    f.setup(5, true, 48000.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f);
    f.updateCoefficients(p, k);
    float first = 0.0f, last = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        float l = 0.5f, r = 0.0f;
        f.process(l, r, false);
        ASSERT_EQ(l, r); // mono copies left to right
        if (i == 0)
            first = l;
        last = l;
    }
    EXPECT_LT(std::fabs(last), std::fabs(first) * 0.01f);
    // |u| >= 2 saturates to 2 - 8/12: with k 0 and p small the first stage input is 1.3333.
    f.setup(3, true, 48000.0f, -3.0f, 0.0f, 0.5f, 0.0f, 1.0f);
    f.setCoefficients(1e-6f, 0.0f);
    float x = 100.0f;
    f.processMono(x, false);
    EXPECT_NEAR(x, 1e-6f * 1.3333333f, 1e-9f);
    float nan = std::numeric_limits<float>::quiet_NaN();
    f.processMono(nan, false);
    float after = 0.1f;
    f.processMono(after, false);
    EXPECT_TRUE(std::isfinite(after));
}

TEST(DrumShapers, ClipperShaperAndBiquad)
{
    SoftKneeClipper c;
    c.init(1.0f, 1.0f, 0.5f);
    const struct
    {
        float x, y;
    } clips[] = {{0.5f, 0.5f}, {1.0f, 0.875f}, {1.5f, 1.0f}, {3.0f, 1.0f}, {-1.0f, -0.875f}, {0.2f, 0.2f}};
    for (const auto& t : clips)
        EXPECT_FLOAT_EQ(c.process(t.x), t.y) << t.x;
    EXPECT_EQ(c.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    PeakShaper s;
    for (bool asym : {false, true})
    {
        s.init(asym, 1.5f);
        for (float x : {-2.0f, -0.6f, 0.0f, 0.3f, 0.9f, 1.7f})
            EXPECT_FLOAT_EQ(s.process(x, 0.0f), std::clamp(x, -1.0f, 1.0f)) << asym << " " << x;
    }
    s.init(false, 1.5f);
    // A sine becomes pointed: low levels drop more than the peaks.
    EXPECT_LT(s.process(0.2f, 0.3f) / 0.2f, s.process(0.6f, 0.3f) / 0.6f);
    DrumBiquad lp;
    lp.design(1, 500.0f, 1.0f, 0.707f, 1.0f / 48000.0f);
    float y = 0.0f;
    for (int i = 0; i < 5000; ++i)
        y = lp.process(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-3f); // unity DC gain
    DrumBiquad hp;
    hp.design(3, 200.0f, 1.0f, 0.707f, 1.0f / 48000.0f);
    for (int i = 0; i < 20000; ++i)
        y = hp.process(1.0f);
    EXPECT_NEAR(y, 0.0f, 1e-3f);
}

TEST(DrumMath, FastApproximationsAndLevelCurve)
{
    for (float x : {0.01f, 0.5f, 1.0f, 3.0f, 1000.0f})
        EXPECT_NEAR(fastLog2(x), std::log2(x), 1e-3f) << x;
    for (float p : {-10.0f, -0.5f, 0.0f, 0.3f, 7.0f})
        EXPECT_NEAR(fastPow2(p) / std::exp2(p), 1.0f, 1e-3f) << p;
    EXPECT_TRUE(std::isfinite(fastPow2(-1000.0f)));
    EXPECT_EQ(fastPower(-2.0f, 3.0f), 0.0f);
    EXPECT_NEAR(fastPower(2.0f, 3.0f), 8.0f, 0.01f);
    const struct
    {
        float f;
        float expected;
        bool below60;
    } levels[] = {
        // highLevel 0.5, midLevel 0.25
        {100.0f, 0.25f, false},
        {750.0f, 0.5f * 0.25f, false}, // a x midLevel with a = highLevel at 750 Hz
        {60.0f, 1.0f, false},
        {59.0f, 1.0f, true},
        {1125.0f, 0.5f, false},
        {80.0f, 1.0f - 0.25f + 0.25f * 0.25f, false},
    };
    for (const auto& l : levels)
    {
        bool below = false;
        EXPECT_NEAR(levelByFrequency(l.f, 0.5f, 0.25f, false, below), l.expected, 1e-6f) << l.f;
        EXPECT_EQ(below, l.below60) << l.f;
    }
    bool below = false;
    EXPECT_NEAR(levelByFrequency(750.0f, 0.5f, 0.25f, true, below), 0.25f, 1e-6f); // high part off
    const auto sc = sincosPair(0.5f);
    EXPECT_FLOAT_EQ(sc.sin, std::sin(0.5f));
    EXPECT_FLOAT_EQ(sc.cos, std::cos(0.5f));
}

TEST(DrumBuildingBlocks, PerSampleWorkAllocatesNothing)
{
    (void)DrumWaveTable::skewedSine(); // built on first use, before the audio path
    TriplePhaseOscillator t;
    t.init(0.0f);
    BlepOscillator b;
    b.init(48000.0f, 0.0f);
    DrumLadderFilter f;
    f.setup(0, false, 48000.0f, 0.4f, 0.5f, 0.5f, 2.0f, 1.0f);
    SoftKneeClipper c;
    c.init(1.2f, 0.8f, 0.3f);
    V3Test::AllocationCounter counter;
    float sum = 0.0f, side = 0.0f, p = 0.0f, k = 0.0f;
    for (int i = 0; i < 4096; ++i)
    {
        if (i % 8 == 0)
            f.updateCoefficients(p, k);
        float l = t.render(0.01f, 0.02f, 0.5f, 0.03f, 0.25f, side) + b.renderSawBlep(220.0f);
        float r = side;
        f.process(l, r, true);
        sum += c.process(l + r);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace drumBuildingBlocksTest
