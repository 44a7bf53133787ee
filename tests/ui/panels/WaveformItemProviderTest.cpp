#include "ui/panels/WaveformItemProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Znt::WaveformItemProvider;

TEST(WaveformItemProviderTest, StartsAsTheParabolaAndRotatesOnShift)
{
    WaveformItemProvider p(4);
    ASSERT_EQ(p.getNumSamples(), 4u);
    const float expected[] = {0.0f, 1.0f / 16, 4.0f / 16, 9.0f / 16};
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(p.getSample(i), expected[i]) << i;
    p.setPeakMode(1);
    EXPECT_FLOAT_EQ(p.getSample(3), -9.0f / 16) << "peak mode 1 reads the negative array";
    p.setPeakMode(2);

    EXPECT_EQ(p.shiftSamples(), 0);
    EXPECT_FLOAT_EQ(p.getSample(0), 1.0f / 16);
    EXPECT_FLOAT_EQ(p.getSample(3), 0.0f);
    EXPECT_EQ(p.shiftSamples(), 1);
    EXPECT_EQ(p.shiftSamples(), 2);
    EXPECT_EQ(p.shiftSamples(), 3);
    EXPECT_FLOAT_EQ(p.getSample(1), 1.0f / 16) << "four shifts wrap back to the start";
}

TEST(WaveformItemProviderTest, SetSampleWritesOneArrayByTheValuesSign)
{
    WaveformItemProvider p(4);
    p.setSample(0, 2, -0.5f);
    EXPECT_FLOAT_EQ(p.getSample(2), 0.25f) << "a negative value leaves the positive entry";
    p.setPeakMode(1);
    EXPECT_FLOAT_EQ(p.getSample(2), -0.5f);
    p.setSample(1, 2, 0.0f);
    EXPECT_FLOAT_EQ(p.getSample(2), 0.0f);
    p.setPeakMode(0);
    EXPECT_FLOAT_EQ(p.getSample(2), 0.0f) << "exactly 0 clears both arrays";
    p.setSample(0, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(p.getSample(1), 1.0f / 16) << "a NaN goes to the negative array";

    // The index is a storage position: after a shift, storage 1 is read at index 0.
    p.shiftSamples();
    p.setSample(0, 1, 0.75f);
    EXPECT_FLOAT_EQ(p.getSample(0), 0.75f);
}

TEST(WaveformItemProviderTest, OutOfRangeAndEmptyAreSafe)
{
    WaveformItemProvider p(4);
    EXPECT_FLOAT_EQ(p.getSample(4), 0.0f);
    EXPECT_FLOAT_EQ(p.getSample(~std::uint64_t{0}), 0.0f);
    p.setSample(0, 4, 1.0f);
    p.setSample(0, ~std::uint64_t{0}, 1.0f);
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_LT(p.getSample(i), 1.0f);

    for (const int n : {0, -5})
    {
        WaveformItemProvider empty(n);
        EXPECT_EQ(empty.getNumSamples(), 0u);
        EXPECT_FLOAT_EQ(empty.getSample(0), 0.0f);
        EXPECT_EQ(empty.shiftSamples(), 0);
        EXPECT_FLOAT_EQ(empty.getPeak(0, 4.0f), 0.0f);
    }
}
} // namespace
