// AnaloguePoly's band-limited oscillators: the impulse table, the waveform each shape plays, the
// sync ratio snap and a sync reset that meets the slave's own wrap.

#include "dsp/synths/analoguepoly/AnaloguePoly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
using namespace Olvex::J5M;

TEST(AnaloguePolyOscillators, ImpulseTableIsANearSymmetricBandLimitedImpulse)
{
    const float* t = AnaloguePolyImpulse::table();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1024], 0.0f);
    for (int p = 0; p < 64; p += 7)
    {
        float sum = 0.0f;
        for (int k = 0; k < 16; ++k)
            sum += t[64 * k + p];
        EXPECT_NEAR(sum, 0.975f, 0.01f) << "position " << p;
    }
    const float* peak = std::max_element(t, t + 1025);
    EXPECT_NEAR(static_cast<int>(peak - t), 511, 1);
    EXPECT_FLOAT_EQ(t[511], t[512]);
    EXPECT_NEAR(*peak, 0.9081f, 0.03f);
    EXPECT_NEAR(t[480], 0.6324f, 0.03f);
    EXPECT_NEAR(t[544], 0.6166f, 0.03f);
}

TEST(AnaloguePolyOscillators, ImpulsesAtEveryFractionAddTheirEnergy)
{
    // Fractions 0 and 1 (and beyond, clamped) are the ends of the table: the last tap reads the
    // zero guard, never past it. Tiny amounts add nothing.
    for (float fraction : {0.0f, 0.3f, 0.999f, 1.0f, 7.0f, -2.0f, NAN})
    {
        Olvex::J5M::FilterState ring;
        ring.position = 5;
        AnaloguePolyImpulse::add(ring, fraction, -2.0f);
        float sum = 0.0f;
        for (float v : ring.values)
            sum += v;
        EXPECT_NEAR(sum, -2.0f * 0.975f, 0.03f) << fraction;
        EXPECT_EQ(ring.position, 5);
    }
    Olvex::J5M::FilterState ring;
    AnaloguePolyImpulse::add(ring, 0.5f, 0.001f);
    EXPECT_EQ(std::accumulate(std::begin(ring.values), std::end(ring.values), 0.0f), 0.0f);
    AnaloguePolyImpulse::add(ring, 0.5f, 1.0f);
    float popped = 0.0f;
    for (int i = 0; i < 16; ++i)
        popped += AnaloguePolyImpulse::pop(ring);
    EXPECT_NEAR(popped, 0.975f, 0.03f);
    EXPECT_EQ(std::accumulate(std::begin(ring.values), std::end(ring.values), 0.0f), 0.0f) << "popping clears";
}

TEST(AnaloguePolyOscillators, ShapePositionsSetTheBlend)
{
    struct Case
    {
        float shape, triangle, saw, width;
    };
    for (const Case c : {Case{-1.0f, 1.0f, 1.0f, 0.5f}, Case{-0.25f, 0.25f, 1.0f, 0.5f}, Case{0.0f, 0.0f, 1.0f, 0.5f},
                         Case{0.5f, 0.0f, 0.5f, 0.5f}, Case{1.0f, 0.0f, 0.0f, 0.5f}, Case{1.99f, 0.0f, 0.0f, 0.995f},
                         Case{5.0f, 0.0f, 0.0f, 0.995f}, Case{-3.0f, 1.0f, 1.0f, 0.5f}})
    {
        AnaloguePolyShape s;
        s.set(c.shape);
        EXPECT_FLOAT_EQ(s.triangle, c.triangle) << c.shape;
        EXPECT_FLOAT_EQ(s.saw, c.saw) << c.shape;
        EXPECT_FLOAT_EQ(s.width, c.width) << c.shape;
    }
}

/** One settled cycle of a BLIT oscillator at 100 samples per cycle. */
std::vector<float> cycle(float shape)
{
    AnaloguePoly::BlitOscillator o;
    o.init();
    o.setShape(shape);
    for (int i = 0; i < 10000; ++i)
        o.tick(0.01f, nullptr);
    std::vector<float> out(100);
    for (float& v : out)
        v = o.tick(0.01f, nullptr);
    return out;
}

/** Fraction of the cycle above the midpoint of its range. */
float dutyOf(const std::vector<float>& c)
{
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    const float mid = (*lo + *hi) / 2.0f;
    return static_cast<float>(std::count_if(c.begin(), c.end(), [mid](float v) { return v > mid; })) / c.size();
}

TEST(AnaloguePolyOscillators, ShapesPlaySawSquarePulseAndTriangle)
{
    // Saw: a steady fall of one unit per cycle (0.01 per sample away from the jump).
    const std::vector<float> saw = cycle(0.0f);
    int falling = 0;
    for (int i = 20; i < 99; ++i)
        if (std::fabs((saw[i + 1] - saw[i]) + 0.01f) < 0.002f)
            ++falling;
    EXPECT_GT(falling, 60);
    // Square: two levels one unit apart, half the cycle each.
    const std::vector<float> square = cycle(1.0f);
    const auto [lo, hi] = std::minmax_element(square.begin(), square.end());
    EXPECT_NEAR(*hi - *lo, 1.0f, 0.15f);
    EXPECT_NEAR(dutyOf(square), 0.5f, 0.05f);
    // 1.99: a thin pulse, high for 0.995 of the cycle.
    EXPECT_GT(dutyOf(cycle(1.99f)), 0.97f);
    // Triangle: rises and falls at equal rates, with no jump.
    const std::vector<float> tri = cycle(-1.0f);
    float biggestStep = 0.0f;
    for (int i = 0; i < 99; ++i)
        biggestStep = std::max(biggestStep, std::fabs(tri[i + 1] - tri[i]));
    const auto [tlo, thi] = std::minmax_element(tri.begin(), tri.end());
    EXPECT_GT(*thi - *tlo, 0.5f);
    EXPECT_LT(biggestStep, (*thi - *tlo) / 10.0f);
    EXPECT_NEAR(dutyOf(tri), 0.5f, 0.06f);
}

TEST(AnaloguePolyOscillators, SyncPushesRatiosNearOneAway)
{
    struct Case
    {
        float ratio;
        bool sync;
        float expected;
    };
    for (const Case c : {Case{0.99f, true, 0.988f}, Case{0.9885f, true, 0.988f}, Case{1.0f, true, 1.096824f},
                         Case{1.05f, true, 1.096824f}, Case{1.2f, true, 1.2f}, Case{0.9f, true, 0.9f},
                         Case{0.99f, false, 0.99f}})
    {
        AnaloguePoly::SyncOscillator o;
        o.init();
        o.setShape(0.0f);
        o.tick(0.01f * c.ratio, 0.0f, -1.0f, 0.01f, c.sync);
        EXPECT_NEAR(o.phase, 0.01f * c.expected, 1e-7f) << c.ratio << (c.sync ? " synced" : " free");
    }
}

TEST(AnaloguePolyOscillators, SyncResetInTheSampleOfTheSlavesWrapWritesBothImpulses)
{
    AnaloguePoly::SyncOscillator o;
    o.init();
    o.setShape(0.5f); // saw amount 0.5
    o.phase = 0.992f;
    o.high = false;
    const float dt = 0.01f, syncPosition = 0.9f;
    const float before = o.y;
    o.tick(dt, 0.0f, syncPosition, 0.02f, true); // a ratio of 0.5: no snap
    // p = 0.992 + 0.009 passes 1: the wrap (1) at p - 1, then the reset to phase 0.
    const float p = 0.992f + dt * syncPosition - 1.0f;
    const float reset = 0.5f - (0.5f * (1.0f - 0.5f) + 0.5f * (0.5f - p));
    float written = (o.y - (before - 0.1f * before * dt - 0.5f * dt)); // the popped share
    for (float v : o.edge.values)
        written += v;
    EXPECT_NEAR(written, 0.975f * (1.0f + reset), 0.01f);
    EXPECT_NEAR(o.phase, (1.0f - syncPosition) * dt, 1e-7f);
    EXPECT_TRUE(o.high);
}

TEST(AnaloguePolyOscillators, QuadBankSumsFiveAndReportsTheMainWrap)
{
    AnaloguePoly::QuadOscillator q;
    q.init();
    q.setShape(0.0f);
    const float dt[5] = {0.02f, 0.021f, 0.022f, 0.019f, 0.018f};
    int wraps = 0;
    float peak = 0.0f;
    for (int i = 0; i < 525; ++i)
    {
        float sync = -1.0f;
        peak = std::max(peak, std::fabs(q.tick(dt, &sync)));
        if (sync > -1.0f)
        {
            ++wraps;
            EXPECT_GE(sync, 0.0f);
            EXPECT_LE(sync, 1.0f);
        }
    }
    EXPECT_EQ(wraps, 10);
    EXPECT_GT(peak, 1.0f);
    EXPECT_LT(peak, 5.0f);
}

TEST(AnaloguePolyOscillators, PumpShapeDipsThenRises)
{
    EXPECT_NEAR(AnaloguePolyPump::value(-1.0f), -0.298f, 1e-3f);
    EXPECT_NEAR(AnaloguePolyPump::value(-1.0f + 2.0f * 25.0f / 499.0f), -0.414f, 1e-3f);
    EXPECT_NEAR(AnaloguePolyPump::value(-1.0f + 2.0f * 475.0f / 499.0f), 0.400f, 1e-3f);
    EXPECT_GT(AnaloguePolyPump::value(1.0f), 0.4f);
}

TEST(AnaloguePolyOscillators, ExpTableIsLimitedToItsRange)
{
    EXPECT_NEAR(AnaloguePoly::tableExp(0.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(AnaloguePoly::tableExp(1.2345f), std::exp(1.2345f), std::exp(1.2345f) * 1e-4f);
    EXPECT_NEAR(AnaloguePoly::tableExp(-3.5f), std::exp(-3.5f), 1e-5f);
    // Outside -20..20 the index stays in the table (reading past it was the fault).
    for (float v : {25.0f, 1e9f, INFINITY})
    {
        const float e = AnaloguePoly::tableExp(v);
        EXPECT_TRUE(std::isfinite(e)) << v;
        EXPECT_NEAR(e, std::exp(19.998f), std::exp(19.998f) * 1e-4f) << v;
    }
    for (float v : {-25.0f, -1e9f, -INFINITY, NAN})
        EXPECT_NEAR(AnaloguePoly::tableExp(v), std::exp(-20.0f), 1e-10f) << v;
}
} // namespace
