// The delay line: sizing, fixed and interpolated reads, and the wrap cases.

#include "engine/filters/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using Tolvane::Dsp::DelayLine;

TEST(DelayLine, SizingAndDelayPositions)
{
    DelayLine line;
    EXPECT_EQ(line.getLength(), 1);
    line.setSize(1);
    line.setDelay(1);
    EXPECT_EQ(line.getWritePos(), 0);
    EXPECT_EQ(line.getReadPos(), 0);

    DelayLine grown;
    grown.setDelay(5);
    EXPECT_EQ(grown.getLength(), 7) << "⌊1.5 × 5⌋";
    EXPECT_EQ(grown.getWritePos(), 0);
    EXPECT_EQ(grown.getReadPos(), 2);
    grown.setDelay(5);
    EXPECT_EQ(grown.getReadPos(), 2) << "the delay it has already";

    DelayLine zero, one;
    zero.setSize(8);
    one.setSize(8);
    zero.setDelay(0);
    one.setDelay(1);
    EXPECT_EQ(zero.getReadPos(), one.getReadPos());
    EXPECT_EQ(zero.getWritePos(), one.getWritePos());
}

TEST(DelayLine, FixedReadReturnsTheSampleWrittenNPeriodsEarlier)
{
    DelayLine line;
    line.setSize(4);
    line.setDelay(4);
    for (int i = 1; i <= 12; ++i)
    {
        const float y = line.readFixed();
        line.write(static_cast<float>(i));
        line.advanceRead();
        EXPECT_EQ(y, i <= 4 ? 0.0f : static_cast<float>(i - 4)) << i;
    }
}

TEST(DelayLine, SetSizeKeepsOrZeroesSamples)
{
    DelayLine line;
    line.setSize(3);
    line.setDelay(3);
    for (float x : {1.0f, 2.0f, 3.0f})
        line.write(x);
    line.setSize(5);
    line.setDelay(5);
    line.write(9.0f); // cell 0
    EXPECT_EQ(line.readInterpolated(4.0f), 2.0f) << "cell 1 kept";
    EXPECT_EQ(line.readInterpolated(3.0f), 3.0f) << "cell 2 kept";
    EXPECT_EQ(line.readInterpolated(1.0f), 0.0f) << "cell 4 is new";
    line.setSize(5);
    EXPECT_EQ(line.readInterpolated(4.0f), 0.0f) << "the same length zeroes every cell";
}

TEST(DelayLine, InterpolatedReadAndItsWrapCases)
{
    DelayLine line;
    line.setSize(4);
    line.setDelay(4);
    line.write(1.0f); // cell 0
    line.write(2.0f); // cell 1
    EXPECT_EQ(line.readInterpolated(0.0f), 2.0f);
    EXPECT_EQ(line.readInterpolated(1.0f), 1.0f);
    EXPECT_EQ(line.readInterpolated(0.5f), 1.5f);
    line.write(3.0f);
    line.write(4.0f); // cell 3, the last
    EXPECT_EQ(line.readInterpolated(0.5f), 3.5f) << "last cell and the one before";
    line.write(5.0f); // cell 0 again
    EXPECT_EQ(line.readInterpolated(0.5f), 4.5f) << "cell 0 and the last cell";
}

// Decided: the read wraps only once, so a delay past the line would read outside the buffer; each
// delay is held within 0 .. length − 1.
TEST(DelayLine, DelaysOutsideTheLineAreClamped)
{
    DelayLine line;
    line.setSize(8);
    line.setDelay(8);
    for (int i = 0; i < 8; ++i)
        line.write(static_cast<float>(i));
    EXPECT_EQ(line.readInterpolated(100.0f), line.readInterpolated(7.0f));
    EXPECT_EQ(line.readInterpolated(8.0f), line.readInterpolated(7.0f)) << "d = length with writePos 0";
    EXPECT_EQ(line.readInterpolated(-3.0f), line.readInterpolated(0.0f));
    EXPECT_TRUE(std::isfinite(line.readInterpolated(NAN)));
}

// A tap prepared once must read what readInterpolated reads at every write position, the wraps of
// both cells included, for whole, fractional, tiny and out-of-range delays.
TEST(DelayLine, TapReadsWhatTheInterpolatedReadReads)
{
    const float delays[] = {0.0f, 1e-3f, 0.25f, 0.5f, 1.0f, 1.5f, 3.999f, 4.0f, 137.72f, 140.5f, 5470.0f, 5471.0f,
                            5471.5f, 9000.0f, -3.0f, NAN};
    for (const std::int32_t length : {8, 5472})
    {
        DelayLine line;
        line.setSize(length);
        line.setDelay(length);
        std::uint32_t seed = 1;
        for (const float d : delays)
        {
            const DelayLine::Tap tap = line.tapAt(d);
            for (std::int32_t n = 0; n < 2 * length + 3; ++n)
            {
                seed = seed * 1664525u + 1013904223u;
                line.write(static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                ASSERT_EQ(line.readTap(tap), line.readInterpolated(d)) << "length " << length << ", delay " << d << ", write position " << line.getWritePos();
            }
        }
    }
}
