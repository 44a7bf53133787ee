#include "dsp/synths/modulators/SyncLfo.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace syncLfoTest
{
using namespace Olvex::J5M;

// Normalised value of item i of a k-item list.
float item(int i, int k) { return static_cast<float>(i) / static_cast<float>(k - 1); }

constexpr int quarter = 10; // "1/4" in the tempo list: 2 beats
constexpr int eighth = 13;  // "1/8": 1 beat

SyncLfo::Settings settings(bool sync, float rate, int shape = 0, int trigger = 0, float fade = 0.5f)
{
    SyncLfo::Settings s;
    s.reset();
    s.setValue(0, sync ? 1.0f : 0.0f);
    s.setValue(1, rate);
    s.setValue(2, item(shape, 5));
    s.setValue(3, item(trigger, 4));
    s.setValue(4, fade);
    return s;
}

// Ticks until the phase wraps; the cycle's length in ticks.
int ticksPerCycle(SyncLfo::State& st, double bpm, int limit = 100000)
{
    float last = st.phase;
    for (int i = 1; i <= limit; ++i)
    {
        st.tick(bpm);
        if (st.phase < last)
            return i;
        last = st.phase;
    }
    return -1;
}

TEST(SyncLfo, RateReadingsFreeAndSynced)
{
    const struct
    {
        bool sync;
        float rate;
        double bpm;
        double cyclesPerSecond;
        const char* what;
    } cases[] = {
        {false, 0.5f, 120.0, 1.0, "0.5 unsynced is 1 Hz"},
        {true, item(quarter, 23), 120.0, 1.0, "\"1/4\" is two beats: one cycle per second at 120 BPM"},
        {true, item(eighth, 23), 120.0, 2.0, "\"1/8\" is one beat"},
        {false, 1.0f, 120.0, 60.0, "top of the LFO-rate curve"},
    };
    for (const auto& c : cases)
    {
        const auto s = settings(c.sync, c.rate, 3);
        SyncLfo::State st;
        st.start(s, false, false, 1000.0f, c.bpm, 0.0);
        const int first = ticksPerCycle(st, c.bpm);
        const int second = ticksPerCycle(st, c.bpm);
        EXPECT_NEAR((first + second) / 2.0, 1000.0 / c.cyclesPerSecond, 1.5) << c.what;
    }
    EXPECT_NEAR(ModulatorUnits::lfoRateType().normalisedToValue(0.0f), 0.01f, 1e-6f);
    EXPECT_NEAR(ModulatorUnits::lfoRateType().normalisedToValue(1.0f), 60.0f, 1e-3f);
}

TEST(SyncLfo, BeatSyncStartsWhereTheSongPositionPutsIt)
{
    const struct
    {
        int division;
        double position;
        float phase;
    } cases[] = {{eighth, 5.0, 0.0f}, {quarter, 5.0, 0.5f}, {quarter, 5.5, 0.75f}};
    for (const auto& c : cases)
    {
        const auto s = settings(true, item(c.division, 23), 0, 1);
        SyncLfo::State st;
        st.start(s, false, false, 1000.0f, 120.0, c.position);
        EXPECT_NEAR(st.phase, c.phase, 1e-6f) << c.division << " at " << c.position;
    }
    // Unsynced Beat-Sync: 1 Hz at 120 BPM, 5.25 beats = 2.625 s -> phase 0.625.
    const auto free = settings(false, 0.5f, 0, 1);
    SyncLfo::State st;
    st.start(free, false, false, 1000.0f, 120.0, 5.25);
    EXPECT_NEAR(st.phase, 0.625f, 1e-5f);
    // Tempo 0 cannot place it: phase 0, and a synced tick at tempo 0 keeps the last step.
    st.start(free, false, false, 1000.0f, 0.0, 5.25);
    EXPECT_EQ(st.phase, 0.0f);
    const auto synced = settings(true, item(quarter, 23));
    st.start(synced, false, false, 1000.0f, 120.0, 0.0);
    st.tick(120.0);
    const float stepAt120 = st.phase;
    st.tick(0.0);
    EXPECT_NEAR(st.phase, 2.0f * stepAt120, 1e-6f);
    EXPECT_TRUE(std::isfinite(st.tick(0.0)));
}

TEST(SyncLfo, FadeTimes)
{
    const struct
    {
        float fade;
        float startLevel;
        float seconds;
        float endLevel;
    } cases[] = {{0.75f, 0.0f, 10.0f, 1.0f}, {0.25f, 1.0f, 2.5f, 0.0f}, {0.5f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 20.0f, 1.0f}};
    for (const auto& c : cases)
    {
        const auto s = settings(false, 0.5f, 1, 0, c.fade);
        SyncLfo::State st;
        st.start(s, false, false, 100.0f, 120.0, 0.0);
        EXPECT_EQ(st.fade.level, c.startLevel) << c.fade;
        int ticks = 0;
        while (st.fade.fading && ticks < 100000)
        {
            st.tick(120.0);
            ++ticks;
        }
        EXPECT_NEAR(ticks / 100.0f, c.seconds, 0.02f) << c.fade;
        EXPECT_EQ(st.fade.level, c.endLevel) << c.fade;
    }
    // Fade 0 silences at the first tick; noFade skips any fade.
    const auto silent = settings(false, 0.5f, 1, 0, 0.0f);
    SyncLfo::State st;
    st.start(silent, false, false, 100.0f, 120.0, 0.0);
    st.tick(120.0);
    EXPECT_EQ(st.fade.level, 0.0f);
    st.start(silent, false, true, 100.0f, 120.0, 0.0);
    EXPECT_EQ(st.fade.level, 1.0f);
}

TEST(SyncLfo, RateModulationIsLimitedToTheTable)
{
    const struct
    {
        bool sync;
        float amount;
        float factor;
    } cases[] = {
        {false, 1.0f, 33.0f}, {false, -1.0f, 1.0f / 33.0f}, {true, 1.0f, 32.0f}, {true, -1.0f, 1.0f / 32.0f},
        {true, 0.0f, 1.0f},   {true, 5.0f, 32.0f},          {true, -7.0f, 1.0f / 32.0f}, // beyond +-1: clamped
        {false, 3.0f, 33.0f}, {true, NAN, 1.0f},
    };
    for (const auto& c : cases)
    {
        const auto s = settings(c.sync, 0.5f);
        SyncLfo::State st;
        st.start(s, false, false, 1000.0f, 120.0, 0.0);
        st.setRateModulation(c.amount);
        EXPECT_FLOAT_EQ(st.rateMultiplier, c.factor) << c.sync << " " << c.amount;
    }
    // 60 Hz x 33 at a 1378 Hz control rate: more than a cycle per tick, phase still in [0, 1).
    const auto fast = settings(false, 1.0f);
    SyncLfo::State st;
    st.start(fast, false, false, 1378.0f, 120.0, 0.0);
    st.setRateModulation(1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        st.tick(120.0);
        ASSERT_GE(st.phase, 0.0f);
        ASSERT_LT(st.phase, 1.0f);
    }
}

TEST(SyncLfo, ShapesAndSettingsIndices)
{
    const struct
    {
        int shape;
        float phase;
        float value;
    } cases[] = {
        {0, 0.0f, 0.0f},    {0, 0.25f, -1.0f},  {0, 0.75f, 1.0f},   {0, 0.5f, 0.0f},  {1, 0.0f, -1.0f},
        {1, 0.5f, 1.0f},    {2, 0.4999f, -1.0f}, {2, 0.5f, 1.0f},   {3, 0.25f, -0.5f}, {4, 0.25f, 0.5f},
        {9, 0.25f, -1.0f}, // any other shape index is the sine
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SyncLfo::shapeValue(c.shape, c.phase), c.value, 1e-3f) << c.shape << " @ " << c.phase;
    SyncLfo::Settings s = settings(false, 0.5f);
    s.setValue(7, 1.0f); // outside 0..4: ignored
    s.setValue(-1, 1.0f);
    EXPECT_EQ(s.fade, 0.5f);
    EXPECT_EQ(s.parameterType(1), &ModulatorUnits::lfoRateType());
    s.setValue(0, 1.0f);
    EXPECT_EQ(s.parameterType(1), &SyncLfo::divisionList());
    EXPECT_EQ(s.parameterType(2), nullptr);
}

TEST(SyncLfo, StartFromCopiesAndRestartsTheFade)
{
    const auto s = settings(false, 0.5f, 0, 0, 0.75f);
    SyncLfo::State a;
    a.start(s, false, true, 100.0f, 120.0, 0.0);
    for (int i = 0; i < 30; ++i)
        a.tick(120.0);
    SyncLfo::State b;
    EXPECT_EQ(b.startFrom(a), 0.0f); // fade-in restarts at 0
    EXPECT_EQ(b.phase, a.phase);
    EXPECT_TRUE(b.fade.fading);
}

TEST(SyncLfo, TickAllocatesNothing)
{
    const auto s = settings(true, 0.3f, 2, 1, 0.7f);
    SyncLfo::State st;
    st.start(s, true, false, 1000.0f, 120.0, 1.0);
    V3Test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 10000; ++i)
        sum += st.tick(120.0);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace syncLfoTest
