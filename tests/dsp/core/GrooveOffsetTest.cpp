// The groove record: step count from the bar length, interpolation between grid steps and the
// wrap through the copy of the first offset.

#include "dsp/core/GrooveOffset.h"

#include <gtest/gtest.h>

#include <cmath>

using Olvex::J5M::GrooveOffset;

TEST(GrooveOffset, InterpolatesBetweenSixteenthStepsAndWrapsAtTheBarLength)
{
    GrooveOffset g;
    EXPECT_EQ(g.stepCount, 16);
    EXPECT_EQ(g.getOffset(1.3), 0.0f) << "all offsets 0 after construction";
    float record[16];
    for (int i = 0; i < 16; ++i)
        record[i] = 0.01f * static_cast<float>(i + 1);
    g.setOffsets(record);
    struct Case
    {
        double position;
        float expected;
        const char* what;
    };
    for (const Case c : {Case{0.0, 0.01f, "first step"}, Case{0.125, 0.015f, "half-way to the second"},
                         Case{3.75, 0.16f, "last step"}, Case{3.875, 0.085f, "half-way back to the first"},
                         Case{4.25, 0.02f, "second bar, second step"}})
        EXPECT_NEAR(g.getOffset(c.position), c.expected, 1e-6f) << c.what;

    g.setBeatsPerBar(3.0); // 12 steps
    EXPECT_EQ(g.stepCount, 12);
    EXPECT_NEAR(g.getOffset(3.0), 0.01f, 1e-6f) << "step 12 wraps to the first";
    g.setOffsets(nullptr);
    EXPECT_NEAR(g.getOffset(0.0), 0.01f, 1e-6f) << "null changes nothing";
    for (double bad : {0.0, -2.0, std::nan("")})
    {
        g.setBeatsPerBar(bad);
        EXPECT_EQ(g.stepCount, 12);
    }
    EXPECT_EQ(g.getOffset(std::nan("")), 0.0f);
}
