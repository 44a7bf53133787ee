#include "dsp/synths/patch/EnvelopeGenerator.h"
#include "dsp/synths/patch/EnvelopeParams.h"
#include "dsp/core/GrooveOffset.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace envelopeTest
{
using namespace Olvex::J5M;

std::string text(const xvParameterType& t, float n)
{
    char value[parameterTextCapacity], unit[parameterTextCapacity];
    t.getValueText(value, sizeof value, n);
    t.getUnitText(unit, sizeof unit, n);
    return std::string(value) + "|" + unit;
}

// Envelope times ----

TEST(J5EnvelopeTime, MapsAndShowsTimesOnItsCurve)
{
    const J5EnvelopeTime t(100.0f);
    struct Case { float n; float seconds; const char* shown; };
    const Case cases[] = {
        {0.0f, 0.0f, "0.0|ms"},
        {0.25f, 0.25f, "250|ms"},   // quadratic half: 100 x 0.04 x 0.0625
        {0.5f, 1.0f, "1.00|s"},     // the centre is a hundredth of the maximum
        {1.0f, 100.0f, "100.0|s"},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(t.normalisedToValue(c.n), c.seconds, c.seconds * 1e-4f + 1e-6f) << c.n;
        EXPECT_EQ(text(t, c.n), c.shown) << c.n;
    }
    // 0.05 s: sqrt(0.05 / 4) on the quadratic half.
    EXPECT_EQ(text(t, std::sqrt(0.05f / 4.0f)), "50.0|ms");
    EXPECT_EQ(t.getKind(), xvParameterType::kindFloat);
    EXPECT_FLOAT_EQ(envelopeStageTimeType().getMax(), 100.0f);
    EXPECT_FLOAT_EQ(envelopeDelayTimeType().getMax(), 5.0f);
    EXPECT_FLOAT_EQ(envelopeShortTimeType().getMax(), 30.0f);
}

TEST(J5EnvelopeTime, ParsesSecondsWhateverTheUnit)
{
    const J5EnvelopeTime t(100.0f);
    EXPECT_NEAR(t.textToNormalised("1", 0.0f), 0.5f, 0.001f);
    EXPECT_FLOAT_EQ(t.textToNormalised("-3", 0.7f), 0.0f);
    EXPECT_FLOAT_EQ(t.textToNormalised("500", 0.0f), 1.0f);
    EXPECT_NEAR(t.textToNormalised("0.25", 0.0f), 0.25f, 1e-4f); // quadratic half inverted exactly
    EXPECT_NEAR(t.textToNormalised("garbage", 0.8f), 0.8f, 0.001f); // nothing read: the current value
    EXPECT_NEAR(t.textToNormalised(nullptr, 0.6f), 0.6f, 0.001f);
    // Round trip across the exponential half.
    for (float n = 0.55f; n < 1.0f; n += 0.1f)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6f", t.normalisedToValue(n));
        EXPECT_NEAR(t.textToNormalised(buffer, 0.0f), n, 0.002f) << buffer;
    }
}

TEST(J5EnvelopeTimeSync, ShowsSixteenths)
{
    const J5EnvelopeTimeSync& t = envelopeSyncTimeType();
    EXPECT_EQ(text(t, 0.5f), "8.00|/16th"); // 800 / 100
    EXPECT_EQ(text(t, 1.0f), "800.0|/16th");
    EXPECT_NEAR(t.textToNormalised("8", 0.0f), 0.5f, 0.001f);
}

// Parameter set ----

TEST(EnvelopeParams, StoresEachIndexAndCountsEveryCall)
{
    EnvelopeParams p;
    p.setSampleRate(1000.0f);
    struct Case { int index; float x; float EnvelopeParams::*field; float expected; };
    const Case cases[] = {
        {0, 0.5f, &EnvelopeParams::initialLevel, 0.25f},
        {12, 0.3f, &EnvelopeParams::sustainLevel, 0.3f},
        {13, 0.25f, &EnvelopeParams::sustainVelocityAmount, 0.5f},
        {17, 1.0f, &EnvelopeParams::releaseKeyTrackAmount, -1.0f},
        {18, 0.0f, &EnvelopeParams::keyTrackAmount, 1.0f},
    };
    for (const Case& c : cases)
    {
        p.setParameter(c.index, c.x);
        EXPECT_FLOAT_EQ(p.*c.field, c.expected) << c.index;
    }
    p.setParameter(4, 0.5f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::attack].level, 0.25f);
    p.setParameter(15, 0.25f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::release].velocityAmount, 0.5f);
    p.setParameter(19, 1.0f);
    EXPECT_NEAR(p.velocityFloor, std::exp(-11.0524f), 1e-9f);
    p.setParameter(20, 1.0f);
    EXPECT_EQ(p.velocityCurve, 5);
    p.setParameter(20, 0.84f); // 4.956 truncates to 4
    EXPECT_EQ(p.velocityCurve, 4);
    p.setParameter(24, 0.5f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::fadeOut].time, 0.25f);

    const std::int32_t before = p.changeCounter;
    const float sustainBefore = p.sustainLevel;
    p.setParameter(22, 1.0f);
    p.setParameter(29, 1.0f);
    p.setParameter(-1, 1.0f);
    p.setParameter(1000, 1.0f);
    EXPECT_EQ(p.changeCounter, before + 4);
    EXPECT_EQ(p.sustainLevel, sustainBefore);
}

// The set holds indices 0..28 (26-28: slope, slope curve, start delay); above them nothing changes.
TEST(EnvelopeParams, SlopeCurveAndDelayLiveAtTwentySixToTwentyEight)
{
    EnvelopeParams p;
    p.setSampleRate(1000.0f);
    p.setParameter(11, 0.8f); // decay curve, copied into the slope
    p.setParameter(26, 0.3f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::sustainSlope].time, 0.6f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::sustainSlope].level, 0.0f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::sustainSlope].curve, 0.8f);
    p.setParameter(26, 0.9f);
    EXPECT_NEAR(p.stages[EnvelopeParams::sustainSlope].time, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::sustainSlope].level, 1.0f);
    p.setParameter(27, 0.4f);
    EXPECT_FLOAT_EQ(p.stages[EnvelopeParams::sustainSlope].curve, 0.4f);
    p.setParameter(26, 0.5f);
    EXPECT_FALSE(p.sustainSlopeOn());
    p.setParameter(28, 0.5f); // 5 s / 100 at 1000 ticks per second
    EXPECT_NEAR(p.delay, 50.0f, 0.01f);
    p.setParameter(29, 0.0f);
    EXPECT_NEAR(p.delay, 50.0f, 0.01f);
}

TEST(EnvelopeParams, PendingMinimumTimeIsConsumedOnce)
{
    EnvelopeParams p;
    p.setSampleRate(1000.0f);
    p.setPendingMinimumTime(0.5f);
    EXPECT_NEAR(p.normalisedTimeToTicks(0.0f), 1000.0f, 0.5f);
    EXPECT_FLOAT_EQ(p.normalisedTimeToTicks(0.0f), 0.0f);
    EXPECT_NEAR(p.normalisedTimeToTicks(2.0f), 100000.0f, 1.0f);
}

// Generator ----

struct EnvRun
{
    EnvelopeParams p;
    EnvelopeGenerator g;
    EnvRun()
    {
        p.setSampleRate(1000.0f);
        p.setParameter(19, 0.0f); // no velocity sensitivity: factor 1
    }
    /** Ticks until the stage changes away from s (bounded). */
    int ticksIn(int s, int limit = 1000000)
    {
        int n = 0;
        while (g.stage == s && n < limit)
        {
            g.advance();
            ++n;
        }
        return n;
    }
};

TEST(EnvelopeGenerator, NewGeneratorIsFinishedAndSilent)
{
    EnvelopeGenerator g;
    EXPECT_TRUE(g.isFinished());
    EXPECT_EQ(g.advance(), 0.0f);
}

TEST(EnvelopeGenerator, ZeroAttackAndHoldReachTheDecayInTheFirstTick)
{
    EnvRun r;
    r.p.setParameter(12, 0.5f);
    EXPECT_FLOAT_EQ(r.g.start(&r.p, 1.0f, 0.0f), 1.0f); // the start level jumped to the attack level
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::attack);
    EXPECT_FLOAT_EQ(r.g.advance(), 1.0f);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::decay);
    // Default decay 0.5 = 1 s: 1000 ticks to the sustain 0.5^2.
    const int decayTicks = r.ticksIn(EnvelopeGenerator::decay);
    EXPECT_NEAR(decayTicks, 1000, 2);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::sustain);
    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(r.g.advance(), 0.25f);
}

TEST(EnvelopeGenerator, AttackHoldDecayFollowTheirTimes)
{
    EnvRun r;
    r.p.setParameter(1, 0.2f); // 100 x 0.04 x 0.04 = 0.16 s
    r.p.setParameter(5, 0.1f); // 0.04 s
    r.p.setParameter(3, 0.5f); // straight attack
    r.p.setParameter(12, 1.0f);
    r.g.start(&r.p, 1.0f, 0.0f);
    r.g.advance();
    EXPECT_NEAR(r.g.output(), 1.0f / 160.0f, 1e-4f); // straight line from 0
    EXPECT_NEAR(r.ticksIn(EnvelopeGenerator::attack) + 1, 160, 2);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::hold);
    EXPECT_NEAR(r.ticksIn(EnvelopeGenerator::hold), 40, 2);
}

TEST(EnvelopeGenerator, SustainZeroFinishesAtTheEndOfTheDecay)
{
    EnvRun r;
    r.p.setParameter(9, 0.2f); // 160 ticks
    r.p.setParameter(12, 0.0f);
    r.g.start(&r.p, 1.0f, 0.0f);
    int ticks = 0;
    while (!r.g.isFinished() && ticks < 10000)
    {
        r.g.advance();
        ++ticks;
    }
    EXPECT_NEAR(ticks, 161, 2) << "the envelope did not finish at the end of the decay";
    EXPECT_EQ(r.g.output(), 0.0f);
}

TEST(EnvelopeGenerator, ReleaseFallsFromTheCurrentLevelAndFinishes)
{
    EnvRun r;
    r.p.setParameter(12, 1.0f);
    r.p.setParameter(14, 0.2f); // 160 ticks
    r.g.start(&r.p, 1.0f, 0.0f);
    for (int i = 0; i < 10; ++i)
        r.g.advance();
    r.g.noteOff(false);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::release);
    EXPECT_EQ(r.g.gate, 0.0f);
    EXPECT_FLOAT_EQ(r.g.output(), 1.0f);
    int ticks = 0;
    float last = 1.0f;
    while (!r.g.isFinished() && ticks < 10000)
    {
        const float y = r.g.advance();
        EXPECT_LE(y, last + 1e-6f);
        last = y;
        ++ticks;
    }
    EXPECT_NEAR(ticks, 161, 2);
    // Forced: the fade-out (0.05 normalised).
    r.g.start(&r.p, 1.0f, 0.0f);
    r.g.advance();
    r.g.noteOff(true);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::fadeOut);
}

TEST(EnvelopeGenerator, OneShotIgnoresNoteOffAndReleasesAfterTheDecay)
{
    EnvRun r;
    r.p.setParameter(9, 0.2f);
    r.p.setParameter(12, 1.0f);
    r.g.start(&r.p, 1.0f, 0.0f);
    r.g.setOneShot();
    r.g.advance();
    r.g.noteOff(false);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::decay);
    r.ticksIn(EnvelopeGenerator::decay);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::release);
    r.g.noteOff(true);
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::fadeOut);
}

TEST(EnvelopeGenerator, SustainSlopeFallsOverItsTimeOrHolds)
{
    for (const float slope : {0.3f, 0.5f})
    {
        EnvRun r;
        r.p.setParameter(9, 0.2f);
        r.p.setParameter(12, 0.8f);
        r.p.setParameter(11, 0.5f); // straight decay, copied into the slope
        r.p.setParameter(26, slope);
        r.g.start(&r.p, 1.0f, 0.0f);
        r.ticksIn(EnvelopeGenerator::attack);
        r.ticksIn(EnvelopeGenerator::decay);
        ASSERT_EQ(r.g.stage, EnvelopeGenerator::sustain) << slope;
        const float level = r.g.output();
        EXPECT_NEAR(level, 0.64f, 1e-3f);
        // 0.6 normalised = 100 exp(12.42068 x 0.01 + 0.3 - 4.60517) = 1.528 s.
        for (int i = 0; i < 764; ++i)
            r.g.advance();
        if (slope == 0.5f)
            EXPECT_FLOAT_EQ(r.g.output(), level);
        else
            EXPECT_GT(r.g.output(), 0.0f);
        for (int i = 0; i < 766; ++i)
            r.g.advance();
        if (slope == 0.3f)
        {
            EXPECT_NEAR(r.g.output(), 0.0f, 1e-5f);
            EXPECT_EQ(r.g.stage, EnvelopeGenerator::sustain);
            r.g.noteOff(false);
            EXPECT_TRUE(r.g.isFinished()); // nothing left to release
        }
    }
}

TEST(EnvelopeGenerator, VelocityCurvesScaleTheLevels)
{
    struct Case { float curve; float sensitivity; float velocity; double factor; const char* what; };
    const double f = std::exp(-11.0524);
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, f, "Inverse at full velocity is the floor, about 1.6e-5"},
        {0.0f, 1.0f, 0.0f, 1.0, "Inverse at velocity 0 is full"},
        {1.0f / 5.9f + 1e-4f, 1.0f, 0.5f, 0.5 * f + 0.5, "Linear half way"},
        {2.0f / 5.9f + 1e-4f, 1.0f, 0.5f, 0.625 * f + 0.375, "Normal: (v + v^2) / 2"},
        {1.0f, 1.0f, 0.5f, std::exp(0.5 * -11.0524), "dB: half the exponent"},
        {1.0f, 0.0f, 0.1f, 1.0, "no sensitivity: every curve gives 1"},
    };
    for (const Case& c : cases)
    {
        EnvRun r;
        r.p.setParameter(19, c.sensitivity);
        r.p.setParameter(20, c.curve);
        r.g.start(&r.p, c.velocity, 0.0f);
        EXPECT_NEAR(r.g.velocityFactor, c.factor, c.factor * 1e-4) << c.what;
        EXPECT_NEAR(r.g.output(), c.factor, c.factor * 1e-4) << c.what; // the attack level times the factor
    }
    EXPECT_NEAR(f, 1.6e-5, 0.05e-5);
}

TEST(EnvelopeGenerator, StartDelayHoldsZeroForItsTicks)
{
    EnvRun r;
    r.p.setParameter(28, 0.5f); // 50 ticks
    r.g.start(&r.p, 1.0f, 0.0f);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(r.g.advance(), 0.0f) << i;
    r.g.advance();
    EXPECT_GT(r.g.advance(), 0.0f) << "still delayed two ticks after the delay";
}

TEST(EnvelopeGenerator, KeyTrackingAndSyncScaleLengths)
{
    EnvRun r;
    r.p.setParameter(9, 0.2f);
    r.p.setParameter(12, 1.0f);
    r.p.setParameter(18, 0.0f); // key-track amount +1
    r.g.start(&r.p, 1.0f, std::log(2.0f));
    r.g.advance();
    EXPECT_NEAR(r.ticksIn(EnvelopeGenerator::decay), 320, 2);

    EnvRun s;
    s.p.setParameter(9, 0.2f);
    s.p.setParameter(21, 1.0f);
    s.p.setTempo(0.5f);
    s.g.start(&s.p, 1.0f, 0.0f);
    s.g.advance();
    EXPECT_NEAR(s.ticksIn(EnvelopeGenerator::decay), 80, 2);
}

TEST(EnvelopeGenerator, UpdateStretchesTheDecayAndRetargetsWithoutAJump)
{
    EnvRun r;
    r.p.setParameter(9, 0.2f); // 160 ticks
    r.p.setParameter(11, 0.5f); // straight
    r.p.setParameter(12, 0.0f);
    r.g.start(&r.p, 1.0f, 0.0f);
    r.g.advance();
    for (int i = 0; i < 80; ++i)
        r.g.advance();
    const float half = r.g.output();
    EXPECT_NEAR(half, 0.5f, 0.01f);
    r.p.setParameter(9, 0.4f); // 0.64 s: the rest of the decay takes 640 ticks from here
    r.g.update();
    EXPECT_FLOAT_EQ(r.g.output(), half);
    EXPECT_NEAR(r.ticksIn(EnvelopeGenerator::decay), 320, 3);

    EnvRun t;
    t.p.setParameter(9, 0.2f);
    t.p.setParameter(12, 0.0f);
    t.g.start(&t.p, 1.0f, 0.0f);
    for (int i = 0; i < 40; ++i)
        t.g.advance();
    const float before = t.g.output();
    t.p.setParameter(12, 0.5f);
    t.g.update();
    EXPECT_FLOAT_EQ(t.g.output(), before);
    EXPECT_FLOAT_EQ(t.g.target, 0.25f);
    EXPECT_EQ(t.g.snapshot, t.p.changeCounter);
}

TEST(EnvelopeGenerator, SustainLevelChangeReturnsToTheDecay)
{
    EnvRun r;
    r.p.setParameter(9, 0.1f);
    r.p.setParameter(12, 1.0f);
    r.g.start(&r.p, 1.0f, 0.0f);
    r.ticksIn(EnvelopeGenerator::attack);
    r.ticksIn(EnvelopeGenerator::decay);
    ASSERT_EQ(r.g.stage, EnvelopeGenerator::sustain);
    r.p.setParameter(12, 0.5f);
    r.g.update();
    EXPECT_EQ(r.g.stage, EnvelopeGenerator::decay);
    EXPECT_FLOAT_EQ(r.g.output(), 1.0f);
    r.ticksIn(EnvelopeGenerator::decay);
    EXPECT_NEAR(r.g.output(), 0.25f, 1e-4f);
    // With the slope on, the snapshot stays old.
    r.p.setParameter(26, 0.2f);
    const std::int32_t snapshot = r.g.snapshot;
    r.g.update();
    EXPECT_EQ(r.g.snapshot, snapshot);
}

// Groove ----

TEST(GrooveOffset, InterpolatesInsideAStepAndWrapsPerBar)
{
    GrooveOffset g;
    float groove[16] = {0.0f, 0.1f};
    g.setOffsets(groove);
    EXPECT_NEAR(g.getOffset(0.125), 0.05, 1e-7);
    EXPECT_NEAR(g.getOffset(0.25), 0.1, 1e-7);
    EXPECT_NEAR(g.getOffset(4.0), 0.0, 1e-7);
    g.setOffsets(nullptr);
    EXPECT_NEAR(g.getOffset(0.25), 0.1, 1e-7);
    g.setBeatsPerBar(3.0);
    EXPECT_EQ(g.getStepCount(), 12);
    // The last step of a 12-step bar leans towards the offset of step 12 of the sixteen.
    float twelve[16] = {};
    twelve[11] = 0.2f;
    twelve[12] = 0.4f;
    g.setOffsets(twelve);
    EXPECT_NEAR(g.getOffset(2.875), 0.3, 1e-6);
    EXPECT_NEAR(g.getOffset(3.0), 0.0, 1e-6); // the next bar starts at step 0
    g.setBeatsPerBar(0.0);
    EXPECT_EQ(g.getStepCount(), 12); // an unusable bar keeps the step count: no division by zero
    EXPECT_TRUE(std::isfinite(g.getOffset(1.0e300)));
    EXPECT_TRUE(std::isfinite(g.getOffset(std::nan(""))));

    // Step 15 leans towards the 17th offset, the first repeated.
    float last[16] = {0.2f};
    last[15] = 0.0f;
    GrooveOffset h;
    h.setOffsets(last);
    EXPECT_NEAR(h.getOffset(3.875), 0.1, 1e-6);
}
} // namespace envelopeTest
