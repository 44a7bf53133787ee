#include "dsp/blocks/ValueRamp.h"
#include "dsp/blocks/filters/TwoChannelBiquad.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Olvex::J5M::TwoChannelBiquad;
using Olvex::J5M::ValueRamp;

namespace
{
/** Ticks until the ramp settles, at most limit. */
int ticksToSettle(ValueRamp& r, int limit = 1000000)
{
    int n = 0;
    while (!r.isSettled() && n < limit)
    {
        r.tick();
        ++n;
    }
    return n;
}
} // namespace

TEST(ValueRamp, InitDefaults)
{
    ValueRamp r;
    r.init(0.25f);
    EXPECT_EQ(r.value(), 0.25f);
    EXPECT_EQ(r.target(), 0.25f);
    EXPECT_TRUE(r.isSettled());
    EXPECT_EQ(r.getStepSize(), 1.0f / 1323.0f);
    EXPECT_FLOAT_EQ(r.getStepSize(), 0.00075585791f);
    r.tick();
    EXPECT_EQ(r.value(), 0.25f) << "a settled ramp stays put";
}

TEST(ValueRamp, GlideLandsExactlyOnTheTarget)
{
    ValueRamp r;
    r.init(0.0f);
    r.setTarget(0.5f);
    EXPECT_FALSE(r.isSettled());
    r.tick();
    EXPECT_FLOAT_EQ(r.value(), 0.5f / 1323.0f);
    int n = 1 + ticksToSettle(r);
    EXPECT_EQ(r.value(), 0.5f);
    EXPECT_TRUE(r.isSettled());
    EXPECT_NEAR(n, 6091, 2) << "about 4.6 time constants of 30 ms at 44.1 kHz";

    r.init(0.0f);
    r.setTarget(1.0f);
    n = ticksToSettle(r);
    EXPECT_NEAR(n, 6091, 2);
    EXPECT_EQ(r.value(), 1.0f);

    // Every glide value before the end stays at least the tolerance away from the target.
    r.init(0.0f);
    r.setTarget(1.0f);
    for (int i = 0; i < 6000; ++i)
        r.tick();
    EXPECT_GT(1.0f - r.value(), 0.01f);
}

TEST(ValueRamp, SameTargetChangesNothingEvenWhileGliding)
{
    ValueRamp r;
    r.init(0.0f);
    r.setTarget(1.0f);
    for (int i = 0; i < 100; ++i)
        r.tick();
    const float value = r.value(), tolerance = r.getTolerance();
    r.setTarget(1.0f);
    EXPECT_EQ(r.value(), value);
    EXPECT_EQ(r.getTolerance(), tolerance);
    EXPECT_FALSE(r.isSettled());
    r.tick();
    EXPECT_GT(r.value(), value) << "still gliding";
}

TEST(ValueRamp, TinyJumpSettlesAtOnceAndResetStopsAGlide)
{
    ValueRamp r;
    r.init(1.0f);
    r.setTarget(std::nextafter(1.0f, 2.0f));
    EXPECT_TRUE(r.isSettled());
    EXPECT_EQ(r.value(), std::nextafter(1.0f, 2.0f));

    r.setTarget(0.0f);
    r.tick();
    r.reset(0.3f);
    EXPECT_TRUE(r.isSettled());
    for (int i = 0; i < 10; ++i)
        r.tick();
    EXPECT_EQ(r.value(), 0.3f);
    EXPECT_EQ(r.target(), 0.3f);
}

TEST(ValueRamp, TimeAndRateSetTheStep)
{
    ValueRamp r;
    r.init(0.0f);
    r.setSampleRate(48000.0f);
    r.setTimeMs(10.0f);
    EXPECT_FLOAT_EQ(r.getStepSize(), 1.0f / 480.0f);
    r.setTarget(1.0f);
    EXPECT_NEAR(ticksToSettle(r), std::log(100.0) * 480.0, 3.0);

    // A rate of 0 or a time below one sample jumps in one tick rather than overshooting.
    for (float rate : {0.0f, -1.0f, 10.0f})
    {
        r.setSampleRate(rate);
        EXPECT_EQ(r.getStepSize(), 1.0f) << rate;
        r.reset(0.0f);
        r.setTarget(1.0f);
        r.tick();
        EXPECT_EQ(r.value(), 1.0f) << rate;
    }
}

TEST(ValueRamp, UpdateSettledAnswersWithoutChangingTheStep)
{
    ValueRamp r;
    r.init(0.0f);
    r.setTarget(1.0f);
    for (int i = 0; i < 10; ++i)
        r.tick();
    EXPECT_FALSE(r.updateSettled());
    r.reset(0.5f);
    r.updateTolerance();
    EXPECT_TRUE(r.updateSettled());
}

TEST(TwoChannelBiquad, ChannelsAreIndependentAndClearKeepsCoefficients)
{
    TwoChannelBiquad f;
    // A resonant low-pass, added-feedback signs.
    f.b0 = 0.1f;
    f.b1 = 0.2f;
    f.b2 = 0.1f;
    f.a1 = 1.2f;
    f.a2 = -0.6f;
    TwoChannelBiquad alone = f;
    const auto noise = V3Test::whiteNoise(500);
    for (float x : noise)
    {
        const float y0 = f.process(0, x);
        f.process(1, -3.0f * x + 0.5f);
        ASSERT_EQ(y0, alone.process(0, x)) << "channel 1 never reaches channel 0";
    }
    // Direct form I in the stated order.
    f.clear();
    EXPECT_EQ(f.b1, 0.2f);
    EXPECT_EQ(f.process(0, 1.0f), 0.1f);
    EXPECT_FLOAT_EQ(f.process(0, 0.0f), 0.2f + 1.2f * 0.1f);
    EXPECT_EQ(f.process(1, 0.0f), 0.0f) << "clear silenced channel 1";
}
