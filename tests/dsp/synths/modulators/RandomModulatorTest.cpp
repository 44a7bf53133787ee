#include "dsp/synths/modulators/RandomModulator.h"

#include "dsp/core/J5Random.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace randomModulatorTest
{
using namespace Olvex::J5M;

float item(int i, int k) { return static_cast<float>(i) / static_cast<float>(k - 1); }

// ModernAnalogV2's defaults: Time, Bipolar, Rate 0.5, Drift 0, Decay 1, Fade 0.5, Smooth 0.1.
RandomModulator::Settings defaults()
{
    RandomModulator::Settings s;
    s.reset();
    const float v[7] = {0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.1f};
    for (int i = 0; i < 7; ++i)
        s.setValue(i, v[i]);
    return s;
}

TEST(RandomModulator, DefaultsDrawEvery707MsWithoutDecay)
{
    seedRandomForThisThread(7);
    const auto s = defaults();
    EXPECT_NEAR(s.timeMs, 707.1f, 0.1f);
    EXPECT_NEAR(s.smoothHz, 36.45f, 1e-3f);
    RandomModulator::State st;
    const float calls = 1000.0f;
    st.start(s, false, false, calls, 120.0, 0.0);
    EXPECT_EQ(st.decayFactor, 1.0f);
    EXPECT_NEAR(st.smoothCoef, RandomModulator::onePole(36.55f, calls), 1e-7f);
    int draws = 0, lastDraw = 0, gap = 0;
    float lastDrawn = st.drawn;
    for (int i = 1; i <= 5000; ++i)
    {
        st.tick(0.0, 120.0);
        if (st.drawn != lastDrawn)
        {
            gap = i - lastDraw;
            lastDraw = i;
            lastDrawn = st.drawn;
            ++draws;
            EXPECT_GE(st.drawn, -1.0f);
            EXPECT_LE(st.drawn, 1.0f);
        }
        ASSERT_EQ(st.driftFactor, 1.0f);
    }
    EXPECT_EQ(draws, 7);        // 5000 ms / 707 ms
    EXPECT_NEAR(gap, 707, 1);
    EXPECT_EQ(st.target, st.drawn); // decay 1: no decay at all
}

TEST(RandomModulator, DecayAndSmoothBoundaries)
{
    const struct
    {
        float decay;
        bool decays;
    } cases[] = {{0.0f, true}, {0.8f, true}, {0.87f, true}, {0.875f, false}, {1.0f, false}};
    for (const auto& c : cases)
    {
        auto s = defaults();
        s.setValue(4, c.decay);
        RandomModulator::State st;
        st.start(s, false, false, 1000.0f, 120.0, 0.0);
        EXPECT_EQ(st.decayFactor < 1.0f, c.decays) << c.decay << " decayHz " << s.decayHz;
    }
    auto s = defaults();
    s.setValue(4, 0.0f); // 50 Hz: gone within a few tens of ms
    s.setValue(6, 0.0f); // smooth 0: coefficient 1
    RandomModulator::State st;
    st.start(s, false, false, 1000.0f, 120.0, 0.0);
    EXPECT_EQ(st.smoothCoef, 1.0f);
    const float first = st.drawn;
    for (int i = 0; i < 50; ++i)
        st.tick(0.0, 120.0);
    EXPECT_LT(std::fabs(st.output()), std::fabs(first) * 0.01f + 1e-6f);
}

TEST(RandomModulator, BeatSyncDrawsOnlyOnBeatCrossings)
{
    seedRandomForThisThread(3);
    auto s = defaults();
    s.setValue(0, item(2, 4));  // Beat-Sync
    s.setValue(2, item(10, 23)); // "1/4": one beat
    RandomModulator::State st;
    const float calls = 100.0f; // 120 BPM: 0.02 beats per call
    st.start(s, false, false, calls, 120.0, 0.0);
    int draws = 0;
    float last = st.drawn;
    for (int i = 1; i <= 400; ++i) // 8 beats
    {
        st.tick(i * 0.02, 120.0);
        if (st.drawn != last)
        {
            ++draws;
            last = st.drawn;
        }
    }
    EXPECT_EQ(draws, 8);
    for (int i = 0; i < 300; ++i) // transport stands still between beats
        st.tick(8.5, 120.0);
    EXPECT_EQ(st.drawn, last);
}

TEST(RandomModulator, SyncDriftKeepsWholeRatiosAndTimeDoesNot)
{
    seedRandomForThisThread(11);
    auto s = defaults();
    s.setValue(0, item(1, 4)); // Sync
    s.setValue(2, item(22, 23)); // 1/64: many draws
    s.setValue(3, 1.0f);
    RandomModulator::State st;
    st.start(s, false, false, 1000.0f, 120.0, 0.0);
    int checked = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const float before = st.driftFactor;
        st.tick(0.0, 120.0);
        if (st.driftFactor != before)
        {
            ++checked;
            const float f = st.driftFactor >= 1.0f ? st.driftFactor : 1.0f / st.driftFactor;
            ASSERT_EQ(f, std::round(f)) << st.driftFactor;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST(RandomModulator, PolarityAndNoteMode)
{
    seedRandomForThisThread(5);
    const struct
    {
        int polarity;
        float lo, hi;
    } cases[] = {{0, -1.0f, 1.0f}, {1, 0.0f, 1.0f}, {2, -1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        auto s = defaults();
        s.setValue(1, item(c.polarity, 3));
        s.setValue(2, 1.0f); // 10 ms
        RandomModulator::State st;
        st.start(s, false, false, 1000.0f, 120.0, 0.0);
        for (int i = 0; i < 5000; ++i)
        {
            const float v = st.tick(0.0, 120.0);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
        }
    }
    auto s = defaults();
    s.setValue(0, 1.0f); // Note
    EXPECT_TRUE(s.isNoteMode());
    RandomModulator::State st;
    const float v = st.start(s, true, false, 1000.0f, 120.0, 0.0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(st.tick(i * 0.01, 120.0), v);
}

TEST(RandomModulator, RateModulationByModeAndGuards)
{
    auto s = defaults();
    RandomModulator::State st;
    st.start(s, false, false, 1000.0f, 120.0, 0.0);
    st.setRateModulation(1.0f);
    EXPECT_FLOAT_EQ(st.rateMultiplier, 33.0f);
    st.setRateModulation(-4.0f); // clamped to -1
    EXPECT_FLOAT_EQ(st.rateMultiplier, 1.0f / 33.0f);
    s.setValue(0, item(1, 4));
    st.setRateModulation(1.0f);
    EXPECT_FLOAT_EQ(st.rateMultiplier, 32.0f);
    // Sync at tempo 0 never draws and stays finite.
    st.setRateModulation(0.0f);
    const float drawn = st.drawn;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(std::isfinite(st.tick(0.0, 0.0)));
    EXPECT_EQ(st.drawn, drawn);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 2000; ++i)
        st.tick(i * 0.01, 120.0);
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace randomModulatorTest
