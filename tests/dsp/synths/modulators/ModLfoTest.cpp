#include "dsp/synths/modulators/ModLfo.h"

#include "dsp/core/J5Random.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace modLfoTest
{
using namespace Olvex::J5M;

float item(int i, int k) { return static_cast<float>(i) / static_cast<float>(k - 1); }
float integer(int n) { return static_cast<float>(n - 1) / 15.0f; }

// The row defaults of indices 1..43 (no pattern loaded): 4 steps, loop 1..4, repeat Off, every
// step "1/8" with shape ZERO.
ModLfo::Settings defaults()
{
    ModLfo::Settings s;
    s.reset();
    s.setValue(1, 1.0f);            // Sync
    s.setValue(2, 0.5f);            // speed 1
    s.setValue(3, 0.0f);
    s.setValue(4, 0.0f);
    s.setValue(5, 0.0f);            // Free
    s.setValue(6, 0.0f);            // no smoothing
    s.setValue(7, 0.5f);
    s.setValue(8, integer(4));
    s.setValue(9, 0.0f);
    s.setValue(10, integer(1));
    s.setValue(11, integer(4));
    for (int n = 1; n <= 16; ++n)
    {
        s.setValue(10 + 2 * n, item(9, 23)); // "1/8"
        s.setValue(11 + 2 * n, 0.0f);
    }
    return s;
}

// Steps played (1-based), one entry per step start, until finished (or limit ticks).
std::vector<int> stepsPlayed(ModLfo::State& st, int limit, bool releaseEarly = false)
{
    std::vector<int> steps{st.currentStep() + 1};
    for (int i = 0; i < limit && !st.finished; ++i)
    {
        if (releaseEarly && i == 10)
            st.markReleased();
        const int before = st.currentStep();
        const float phase = st.phase;
        st.tick(0.0, 120.0);
        if (!st.finished && (st.currentStep() != before || st.phase < phase))
            steps.push_back(st.currentStep() + 1);
    }
    return steps;
}

TEST(ModLfo, DefaultsPlayFourZeroStepsThenFinish)
{
    const auto s = defaults();
    EXPECT_EQ(s.numSteps, 4);
    EXPECT_EQ(s.loopEnd, 4);
    EXPECT_EQ(s.steps[0].syncLengthBeats, 0.5f);
    ModLfo::State st;
    st.start(s, false, false, 100.0f, 120.0, 0.0); // 1/8 at 120 BPM: 25 ticks per step
    int ticks = 0;
    while (!st.finished && ticks < 1000)
    {
        ASSERT_EQ(st.tick(0.0, 120.0), 0.0f);
        ++ticks;
    }
    EXPECT_TRUE(st.finished);
    EXPECT_NEAR(ticks, 100, 1);
}

TEST(ModLfo, RepeatModes)
{
    const struct
    {
        int repeat;
        int loopStart, loopEnd, numSteps;
        bool release;
        std::vector<int> expected;
        const char* what;
    } cases[] = {
        {1, 2, 3, 4, false, {1, 2, 3, 2, 3, 4}, "\"2\" plays the loop twice"},
        {0, 2, 3, 4, false, {1, 2, 3, 4}, "Off plays it once"},
        {20, 2, 3, 4, true, {1, 2, 3, 4}, "Held after an early release"},
        {1, 1, 4, 2, false, {1, 2}, "numSteps below loopEnd"},
        {2, 3, 2, 4, false, {1, 2, 3, 3, 4}, "loop start after loop end: each repeat replays the start step"},
    };
    for (const auto& c : cases)
    {
        auto s = defaults();
        s.setValue(9, item(c.repeat, 22));
        s.setValue(10, integer(c.loopStart));
        s.setValue(11, integer(c.loopEnd));
        s.setValue(8, integer(c.numSteps));
        ModLfo::State st;
        st.start(s, false, false, 100.0f, 120.0, 0.0);
        EXPECT_EQ(stepsPlayed(st, 5000, c.release), c.expected) << c.what;
        EXPECT_TRUE(st.finished) << c.what;
    }
    for (int repeat : {20, 21}) // Held without a release, Inf: never finish
    {
        auto s = defaults();
        s.setValue(9, item(repeat, 22));
        ModLfo::State st;
        st.start(s, false, false, 100.0f, 120.0, 0.0);
        for (int i = 0; i < 5000; ++i)
            st.tick(0.0, 120.0);
        EXPECT_FALSE(st.finished) << repeat;
        if (repeat == 20)
        {
            st.markReleased();
            for (int i = 0; i < 500; ++i)
                st.tick(0.0, 120.0);
            EXPECT_TRUE(st.finished);
        }
    }
}

TEST(ModLfo, BeatSyncStartPosition)
{
    auto s = defaults();
    s.setValue(5, item(1, 4));
    for (int n = 1; n <= 4; ++n)
        s.setValue(10 + 2 * n, item(12, 23)); // "1/4": one beat
    ModLfo::State st;
    st.start(s, false, false, 100.0f, 120.0, 3.25);
    EXPECT_EQ(st.currentStep(), 3);
    EXPECT_NEAR(st.phase, 0.25f, 1e-5f);
    st.start(s, false, false, 100.0f, 120.0, 7.5); // wraps at the 4-beat cycle
    EXPECT_EQ(st.currentStep(), 3);
    EXPECT_NEAR(st.phase, 0.5f, 1e-5f);
    s.setValue(1, 0.0f); // unsynced at tempo 0 cannot place it
    st.start(s, false, false, 100.0f, 0.0, 3.25);
    EXPECT_EQ(st.currentStep(), 0);
}

TEST(ModLfo, SpeedsAndQuantising)
{
    auto s = defaults();
    EXPECT_EQ(s.speed(0.5f), 1.0f);
    s.setValue(3, 1.0f);
    EXPECT_FLOAT_EQ(s.speed(0.75f), std::exp2(2.5f));
    const struct
    {
        float in, out;
    } cases[] = {{1.0f / 33.0f, 1.0f}, {1.0f / 32.0f, 1.0f / 32.0f}, {0.7f, 2.0f / 3.0f}, {40.0f, 32.0f}, {1.4f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ModLfo::quantiseRate(c.in), c.out) << c.in;
    // Rate modulation -1 on speed 1: 1/33, stepped to 1, so the step length stays as set.
    s = defaults();
    ModLfo::State st;
    st.start(s, false, false, 100.0f, 120.0, 0.0);
    const float before = st.increment;
    st.setRateModulation(-1.0f);
    st.tick(0.0, 120.0);
    EXPECT_FLOAT_EQ(st.increment, before);
    st.setRateModulation(1.0f); // 33 stepped to 32
    st.tick(0.0, 120.0);
    EXPECT_FLOAT_EQ(st.increment, before * 32.0f);
}

TEST(ModLfo, ShapeTableAndSmoothing)
{
    const struct
    {
        int item;
        float x, value;
    } cases[] = {
        {0, 0.3f, 0.0f},   {1, 0.3f, 1.0f},    {2, 0.3f, -1.0f},  {5, 0.25f, -0.5f}, {8, 0.25f, 0.5f},
        {9, 1.0f, 1.0f},   {11, 0.0f, -1.0f},  {12, 0.0f, 1.0f},  {17, 1.0f, -1.0f}, {21, 0.1f, 1.0f},
        {22, 0.2f, -1.0f}, {28, 0.24f, -1.0f}, {28, 0.25f, 1.0f}, {40, 0.5f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ModLfo::shape(c.item, c.x), c.value, 1e-5f) << c.item << " @ " << c.x;
    EXPECT_NEAR(ModLfo::sCurve(0.5f), 1.0f, 1e-6f);
    // Smooth 0 follows the shape exactly; a changed Smooth reaches running states.
    auto s = defaults();
    s.setValue(13, item(3, 29)); // step 1: UP Hi
    ModLfo::State st;
    st.start(s, false, false, 100.0f, 120.0, 0.0);
    EXPECT_EQ(st.smoothCoefficient, 1.0f);
    s.setValue(6, 0.5f);
    st.tick(0.0, 120.0);
    EXPECT_LT(st.smoothCoefficient, 1.0f);
}

TEST(ModLfo, FadeAndCopy)
{
    const struct
    {
        float fade;
        float start;
        int ticks; // at 100 calls per second
    } cases[] = {{0.5f, 1.0f, 0}, {1.0f, 0.0f, 2000}, {0.25f, 1.0f, 250}};
    for (const auto& c : cases)
    {
        auto s = defaults();
        s.setValue(7, c.fade);
        s.setValue(9, 1.0f); // Inf
        ModLfo::State st;
        st.start(s, false, false, 100.0f, 120.0, 0.0);
        EXPECT_EQ(st.fade.level, c.start);
        int ticks = 0;
        while (st.fade.fading && ticks < 10000)
        {
            st.tick(0.0, 120.0);
            ++ticks;
        }
        EXPECT_NEAR(ticks, c.ticks, 2) << c.fade;
    }
    auto s = defaults();
    s.setValue(7, 0.0f);
    ModLfo::State engineLevel, voice;
    engineLevel.start(s, false, true, 100.0f, 120.0, 0.0); // engine level runs without fade
    voice.startFrom(engineLevel);
    EXPECT_EQ(voice.fade.level, 1.0f);
    EXPECT_FALSE(voice.fade.fading);
}

TEST(ModLfo, TickAllocatesNothingAndStaysFinite)
{
    seedRandomForThisThread(9);
    auto s = defaults();
    s.setValue(4, 1.0f); // full drift
    s.setValue(9, 1.0f);
    for (int n = 1; n <= 16; ++n)
        s.setValue(11 + 2 * n, item(n % 29, 29));
    ModLfo::State st;
    st.start(s, true, false, 1500.0f, 120.0, 0.0);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 20000; ++i)
    {
        const float v = st.tick(0.0, 120.0);
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(st.currentStep(), 0);
        ASSERT_LT(st.currentStep(), 16);
    }
    EXPECT_EQ(counter.count(), 0u);
    s.setValue(99, 0.5f); // outside 0..43: only the change count moves
    EXPECT_EQ(s.numSteps, 4);
}
} // namespace modLfoTest
