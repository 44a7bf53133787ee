#include "dsp/core/Decibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;

TEST(Decibels, GainsAndLevelsOfTheirTwoRoundings)
{
    const struct
    {
        float decibels, gain;
    } cases[] = {{0.0f, 1.0f}, {20.0f, 10.0f}, {-20.0f, 0.1f}, {-40.0f, 0.01f}, {6.0206f, 2.0f}, {-120.0f, 1e-6f}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(gainOfDecibels(c.decibels), c.gain, c.gain * 1e-5f) << c.decibels << " dB";
        EXPECT_NEAR(gainOfDecibelsByProduct(c.decibels), c.gain, c.gain * 1e-5f) << c.decibels << " dB";
        EXPECT_NEAR(decibelsOfGain(c.gain), c.decibels, 1e-4f) << c.gain;
    }
    EXPECT_EQ(decibelsOfGain(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(decibelsOfGain(-1.0f)));
    // 0.05 is no float: the product form rounds apart from the quotient at some levels, so the
    // effects that take each keep theirs (one for the other would move their renders).
    EXPECT_NE(gainOfDecibels(-36.0f), gainOfDecibelsByProduct(-36.0f));
    EXPECT_EQ(gainOfDecibels(-36.0f), std::pow(10.0f, -36.0f / 20.0f));
    EXPECT_EQ(gainOfDecibelsByProduct(-36.0f), std::pow(10.0f, 0.05f * -36.0f));
}
