#include "dsp/synths/modernanalog/ModernAnalogV2Waveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace modernAnalogV2WaveformsTest
{
using W = Olvex::J5M::ModernAnalogV2Waveforms;

// Runs a routine over a steady phase ramp and returns the extremes after a settling time.
struct Range
{
    float lo = 1e9f, hi = -1e9f;
};
Range runRamp(W::WaveRoutine routine, W::WaveState& s, const W::Coefficients& c, float inc, int n, int skip = 0)
{
    Range r;
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float y = routine(s, c, p, inc);
        if (i >= skip)
        {
            r.lo = std::min(r.lo, y);
            r.hi = std::max(r.hi, y);
        }
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    return r;
}

TEST(ModernAnalogV2Waveforms, ImpulseTableProperties)
{
    const auto& t = W::bandLimitedImpulseTable();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1023], 0.0f);
    EXPECT_EQ(t[1024], 0.0f);
    EXPECT_EQ(t[511], t[512]);
    EXPECT_EQ(*std::max_element(t.begin(), t.end()), t[512]);
    for (int m = 0; m < 1024; ++m)
        ASSERT_NEAR(t[static_cast<std::size_t>(m)], t[static_cast<std::size_t>(1023 - m)], 1e-7) << "point " << m;
    for (int j = 0; j < 64; ++j)
    {
        float sum = 0.0f;
        for (int i = 0; i < 16; ++i)
            sum += t[static_cast<std::size_t>(j + 64 * i)];
        EXPECT_NEAR(sum, 0.97512f, 4e-5f) << "row " << j;
    }
}

TEST(ModernAnalogV2Waveforms, SawIsEightSamplesLateAfterReset)
{
    W::WaveState s;
    s.reset();
    const W::Coefficients c;
    const float inc = 0.01f;
    float out[60];
    for (int n = 0; n < 60; ++n)
        out[n] = W::plainSaw(s, c, 0.3f + inc * static_cast<float>(n), inc);
    // The first call takes its phase as just wrapped and writes a full-sample-old edge to -1.
    EXPECT_FLOAT_EQ(out[0], -W::bandLimitedImpulseTable()[64]) << "the edge is taken as a full sample old";
    for (int n = 15; n < 60; ++n)
        EXPECT_NEAR(out[n], 2.0f * (0.3f + inc * static_cast<float>(n - 8)) - 1.0f, 2e-5f) << "call " << n;

    // The same holds for every smooth shape: plainSine returns its table value 8 calls later.
    s.reset();
    for (int n = 0; n < 40; ++n)
        out[n] = W::plainTriangle(s, c, 0.1f + inc * static_cast<float>(n), inc);
    for (int n = 8; n < 40; ++n)
        EXPECT_NEAR(out[n], 4.0f * (0.1f + inc * static_cast<float>(n - 8)) - 1.0f, 2e-5f) << "call " << n;
}

TEST(ModernAnalogV2Waveforms, PlainSquareSwingsToPoint975)
{
    W::WaveState s;
    s.reset();
    const W::Coefficients c;
    EXPECT_NEAR(W::plainSquare(s, c, 0.0f, 0.001f), 0.0f, 0.01f) << "starts from 0 after a reset";
    // Between edges the square settles at 0.975 times its level; only the band-limited edge rings.
    s.reset();
    float p = 0.0f;
    for (int i = 0; i < 5000; ++i)
    {
        const float y = W::plainSquare(s, c, p, 0.001f);
        const float sinceEdge = std::fmod(p + 1.0f - 0.008f, 0.5f); // the output is 8 calls late
        if (i > 100 && sinceEdge > 0.02f && sinceEdge < 0.49f)
        {
            ASSERT_NEAR(std::fabs(y), 0.97512f, 1e-4f) << "call " << i;
        }
        ASSERT_LT(std::fabs(y), 1.1f) << "call " << i;
        p += 0.001f;
        p -= p >= 1.0f ? 1.0f : 0.0f;
    }
}

TEST(ModernAnalogV2Waveforms, SawPlusPulseStaysWithinUnity)
{
    for (float w : {0.05f, 0.3f, 0.5f, 0.9f})
        for (float inc : {0.0007f, 0.013f, 0.11f})
        {
            W::WaveState s;
            s.reset();
            W::Coefficients c;
            c.w = w;
            // The halved sum keeps the settled wave within -1..1; only the ringing of the
            // band-limited jumps (up to 4 units before halving) reaches beyond it.
            const Range r = runRamp(&W::sawPlusPulse, s, c, inc, 20000);
            EXPECT_GE(r.lo, -1.25f) << "w " << w << " inc " << inc;
            EXPECT_LE(r.hi, 1.25f) << "w " << w << " inc " << inc;
            EXPECT_LT(std::fabs(s.level), 2.01f) << "the summed level stays within the saw plus pulse";
        }
}

TEST(ModernAnalogV2Waveforms, SawTimesPulseChopsTheSaw)
{
    W::WaveState s;
    s.reset();
    s.multiplier = 3.0f;
    W::Coefficients c;
    c.w = 0.5f;
    const Range r = runRamp(&W::sawTimesPulse, s, c, 0.001f, 10000);
    EXPECT_LT(r.hi, 1.1f);
    EXPECT_GT(r.lo, -1.1f);
    // Inside the closed first half of a sub-cycle (and away from edges) the gate holds 0.
    s.reset();
    float y = 1.0f;
    for (int i = 0; i < 130; ++i)
        y = W::sawTimesPulse(s, c, 0.35f + 0.0001f * static_cast<float>(i), 0.0001f);
    EXPECT_NEAR(y, 0.0f, 0.03f) << "sub phase 0.05..0.09 is gated off";
    EXPECT_EQ(s.multiplier, 3.0f);
    s.reset();
    EXPECT_EQ(s.multiplier, 3.0f) << "reset keeps the multiplier";
}

TEST(ModernAnalogV2Waveforms, NarrowPulseHoldsItsValue)
{
    W::WaveState s;
    s.reset();
    W::Coefficients c;
    c.w = 0.3f;
    runRamp(&W::pulse, s, c, 0.01f, 537);
    c.w = 0.001f;
    for (int i = 0; i < 64; ++i)
        W::pulse(s, c, 0.001f * static_cast<float>(i), 0.01f);
    // Whatever was in the ring has drained; nothing new is written, so the output holds.
    const float y = W::pulse(s, c, 0.5f, 0.01f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(W::pulse(s, c, 0.01f * static_cast<float>(i), 0.01f), y);
    // With a width the pulse reaches about 1 after its edge.
    s.reset();
    c.w = 0.3f;
    runRamp(&W::pulse, s, c, 0.001f, 4800); // ends at phase 0.8, past w
    EXPECT_NEAR(s.sum, 1.0f, 0.02f) << "the level creeps up to 1 through the repeated edges at w";
}

TEST(ModernAnalogV2Waveforms, CurvedShapesAtKOneAreThePlainOnes)
{
    W::Coefficients c;
    c.setCurve(1.0f);
    EXPECT_EQ(c.k, 1.0f);
    W::WaveState a, b;
    a.reset();
    b.reset();
    for (const auto& [curved, plain] : {std::pair{&W::curvedSaw, &W::plainSaw}, std::pair{&W::curvedTriangle, &W::plainTriangle}})
    {
        a.reset();
        b.reset();
        float p = 0.0f;
        for (int i = 0; i < 3000; ++i)
        {
            ASSERT_NEAR(curved(a, c, p, 0.0031f), plain(b, c, p, 0.0031f), 1e-4f) << "call " << i;
            p += 0.0031f;
            p -= p >= 1.0f ? 1.0f : 0.0f;
        }
    }
    c.setCurve(0.0f);
    EXPECT_EQ(c.k, 101.0f);
}

TEST(ModernAnalogV2Waveforms, StretchCurveAndStretchedSine)
{
    W::Coefficients c;
    c.setStretch(4.0f);
    EXPECT_NEAR(W::stretchRise(c, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(W::stretchRise(c, 1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(W::stretchFall(c, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(W::stretchFall(c, 1.0f), 1.0f, 1e-6f);
    const float h = 0.25f, x = 0.2f;
    EXPECT_NEAR(W::stretchRise(c, x), (2.0f - h) * x / (h + 2.0f * (1.0f - h) * x), 1e-6f);
    EXPECT_GT(W::stretchRise(c, 0.1f), 0.1f) << "rises steeply at first";
    EXPECT_EQ(W::noStretch(c, 0.37f), 0.37f);

    W::WaveState s;
    s.reset();
    const Range r = runRamp(&W::stretchedSine, s, c, 0.002f, 3000, 16);
    EXPECT_NEAR(r.hi, 1.0f, 5e-3f) << "the polynomial table peaks a little above 1";
    EXPECT_NEAR(r.lo, -1.0f, 5e-3f);
}

TEST(ModernAnalogV2Waveforms, ClipAtFullIsANearSquare)
{
    W::Coefficients c;
    c.setClip(1.0f);
    const struct
    {
        float x, y;
    } cases[] = {{-1.0f, -1.0f}, {-0.89f, 1.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& k : cases)
    {
        float v = k.x;
        W::softClip(v, c);
        EXPECT_NEAR(v, k.y, 1e-5f) << "x " << k.x;
    }
    float v = -0.95f; // inside the knee: between the ends, rising
    W::softClip(v, c);
    EXPECT_GT(v, -1.0f);
    EXPECT_LT(v, 1.0f);

    // A mild clip keeps -1 and 1 at the ends and is monotonic.
    c.setClip(0.3f);
    float prev = -2.0f;
    for (int i = 0; i <= 200; ++i)
    {
        float y = -1.0f + 0.01f * static_cast<float>(i);
        W::softClip(y, c);
        ASSERT_GE(y, prev - 1e-6f);
        prev = y;
    }
    float lo = -1.0f, hi = 1.0f;
    W::softClip(lo, c);
    W::softClip(hi, c);
    EXPECT_NEAR(lo, -1.0f, 1e-5f);
    EXPECT_NEAR(hi, 1.0f, 1e-5f);
}

TEST(ModernAnalogV2Waveforms, QuantiserSteps)
{
    W::Coefficients c;
    c.setQuantise(1.0f);
    EXPECT_EQ(c.q, 1.0f);
    EXPECT_EQ(c.r, 1.0f);
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, std::pair{0.6f, 1.0f}, std::pair{0.4f, 0.0f}, std::pair{-0.9f, 0.0f},
                               std::pair{-1.0f, 0.0f}})
    {
        float v = x;
        W::quantise(v, c);
        EXPECT_EQ(v, y) << "P6 = 1 is a 0/1 gate, x " << x;
    }
    c.setQuantise(0.5f); // q = 7, r = 7
    EXPECT_EQ(c.r, 7.0f);
    float v = 1.0f;
    W::quantise(v, c);
    EXPECT_EQ(v, 1.0f);
    v = -0.2f; // -1.4 + 0.5 truncates toward zero
    W::quantise(v, c);
    EXPECT_EQ(v, 0.0f);
    v = -0.3f;
    W::quantise(v, c);
    EXPECT_FLOAT_EQ(v, -1.0f / 7.0f);
}
} // namespace modernAnalogV2WaveformsTest
