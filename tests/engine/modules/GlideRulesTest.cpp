#include "engine/modules/GlideRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace Znt;

TEST(GlideRules, PoleIsTheOnePoleOfTheTimeAndZeroWhereItWouldNotGlide)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float ms, rate, pole;
    } cases[] = {
        {100.0f, 44100.0f, std::exp(-6.2831855f / 4410.0f)},
        {20.0f, 48000.0f, std::exp(-6.2831855f / (20.0f * 0.001f * 48000.0f))},
        {0.0f, 44100.0f, 0.0f},  // no glide
        {-5.0f, 44100.0f, 0.0f}, // would grow
        {nan, 44100.0f, 0.0f},
        {10.0f, 0.0f, 0.0f},     // no rate: a step
        {10.0f, -44100.0f, 0.0f},
        {10.0f, nan, 0.0f},
        {inf, 44100.0f, 0.0f},   // a pole of 1 would never move
        {1e12f, 44100.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glide::pole(c.ms, c.rate), c.pole) << c.ms << " ms at " << c.rate;
    // The output stage's 20 ms: 20 x 0.001 is the float 0.020000001.
    EXPECT_EQ(Glide::pole(20.0f, 96000.0f), std::exp(-6.2831855f / (96000.0f * 0.020000001f)));
}

TEST(GlideRules, PoleRateFirstTakesTheProductRateFirstAndKeepsTheGuards)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float rate, ms, pole;
    } cases[] = {
        {44100.0f, 10.0f, std::exp(-6.2831855f / (44100.0f * 10.0f * 0.001f))}, // the layer's default
        {48000.0f, 1.1f, std::exp(-6.2831855f / (48000.0f * 1.1f * 0.001f))},
        {44100.0f, 0.0f, 0.0f},
        {44100.0f, -5.0f, 0.0f},
        {44100.0f, nan, 0.0f},
        {44100.0f, inf, 0.0f},
        {0.0f, 10.0f, 0.0f},
        {-44100.0f, 10.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glide::poleRateFirst(c.rate, c.ms), c.pole) << c.ms << " ms at " << c.rate;
    // Where the two products round apart the poles do: the layer's and the bus send's glides
    // would move by a last place if they took pole's order.
    EXPECT_NE(Glide::poleRateFirst(48000.0f, 1.1f), Glide::pole(1.1f, 48000.0f));
    EXPECT_NE(Glide::poleRateFirst(44100.0f, 72.1f), Glide::pole(72.1f, 44100.0f));
    EXPECT_NE(Glide::poleRateFirst(22050.0f, 0.3f), Glide::pole(0.3f, 22050.0f));
}

TEST(GlideRules, SnapThresholdIsATinyShareOfTheJumpWithAFloor)
{
    EXPECT_EQ(Glide::snapThreshold(0.0f, 1.0f), 0.002f);
    EXPECT_EQ(Glide::snapThreshold(1.0f, 0.0f), 0.002f);
    EXPECT_EQ(Glide::snapThreshold(0.5f, 0.5f), 1e-6f);
    EXPECT_EQ(Glide::snapThreshold(0.0f, 1e-5f), 1e-6f);
    EXPECT_TRUE(std::isnan(Glide::snapThreshold(0.0f, std::numeric_limits<float>::quiet_NaN())));
}

TEST(GlideRules, FlushDenormalClearsOnlyATinyRemainder)
{
    const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    EXPECT_EQ(Glide::flushDenormal(denormal), 0.0f);
    EXPECT_EQ(Glide::flushDenormal(-denormal), 0.0f);
    EXPECT_EQ(Glide::flushDenormal(0.25f), 0.25f);
    EXPECT_EQ(Glide::flushDenormal(-1e-20f), -1e-20f);
}

TEST(GlideRules, SettleSnapsOnlyStrictlyWithinTheThresholdAndElseFlushes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    const struct
    {
        float current, target, threshold;
        bool settled;
        float after;
    } cases[] = {
        {0.999f, 1.0f, 0.002f, true, 1.0f},
        {0.5f, 1.0f, 0.002f, false, 0.5f},
        {0.75f, 1.0f, 0.25f, false, 0.75f}, // exactly at the threshold still glides
        {denormal, 1.0f, 0.002f, false, 0.0f},
        {nan, 1.0f, 0.002f, false, nan}, // a NaN never settles (the output stage resets it)
        {0.5f, 0.5f, 0.0f, false, 0.5f}, // no threshold: on target, yet not settled
    };
    for (const auto& c : cases)
    {
        float current = c.current;
        EXPECT_EQ(Glide::settle(current, c.target, c.threshold), c.settled) << c.current << " to " << c.target;
        if (std::isnan(c.after))
            EXPECT_TRUE(std::isnan(current));
        else
            EXPECT_EQ(current, c.after) << c.current << " to " << c.target;
    }
}

TEST(GlideRules, StepMovesTheRemainingDistanceByThePole)
{
    EXPECT_EQ(Glide::step(0.0f, 1.0f, 0.75f), 0.25f);
    EXPECT_EQ(Glide::step(1.0f, 0.0f, 0.75f), 0.75f);
    EXPECT_EQ(Glide::step(0.3f, 0.8f, 0.0f), 0.8f); // pole 0: a jump
    // The target is added last: target + (current − target) × pole, which for these values
    // rounds apart from current + (target − current) × (1 − pole).
    const float current = 0.1f, target = 0.7f, pole = 0.9f;
    EXPECT_EQ(Glide::step(current, target, pole), target + (current - target) * pole);
    EXPECT_NE(Glide::step(current, target, pole), current + (target - current) * (1.0f - pole));
}
} // namespace
