#include "kernel/ModulationTarget.h"
#include "kernel/NormalisedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tolvane;

TEST(NormalisedValue, TheTwoBoundsPartOnlyAtPlusInfinity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float value;
        float clamped; // clampNormalised: modulation, the definitions' targets
        float finite;  // finiteNormalised: values read back from texts
    } cases[] = {
        {0.25f, 0.25f, 0.25f}, {1.5f, 1.0f, 1.0f}, {-0.5f, 0.0f, 0.0f}, {nan, 0.0f, 0.0f},
        {inf, 1.0f, 0.0f},     {-inf, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},  {0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(clampNormalised(c.value), c.clamped) << c.value;
        EXPECT_EQ(finiteNormalised(c.value), c.finite) << c.value;
    }
    EXPECT_TRUE(std::signbit(clampNormalised(-0.0f)));
    EXPECT_TRUE(std::signbit(finiteNormalised(-0.0f)));
}

TEST(NormalisedValue, ModulatedValueBoundsTheLinksResult)
{
    EXPECT_EQ(ModulationTarget::modulatedValue(0.5f, 0.5f, 0.125f), 0.375f);
    EXPECT_EQ(ModulationTarget::modulatedValue(0.75f, 1.0f, 0.5f), 1.0f);
    EXPECT_EQ(ModulationTarget::modulatedValue(0.25f, 1.0f, -0.5f), 0.0f);
    // A source that gave a NaN or an infinite offset leaves the parameter at an end, never NaN.
    EXPECT_EQ(ModulationTarget::modulatedValue(0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f), 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ModulationTarget::modulatedValue(0.0f, inf, 0.0f), 0.0f); // 0 × inf is NaN
}
