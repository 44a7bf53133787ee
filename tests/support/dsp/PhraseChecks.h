#pragma once

// Checks shared by the engines' phrase tests.

#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace J5Test
{
/** Both channels: every sample finite, none beyond +-4, and a peak above minPeak (audible). */
inline void expectBoundedAndAudible(const std::vector<float>& left, const std::vector<float>& right, float minPeak)
{
    for (const auto* channel : {&left, &right})
    {
        const SampleScan scan = scanSamples(channel->data(), channel->size());
        const char* name = channel == &left ? "left" : "right";
        EXPECT_EQ(scan.nonFinite, 0) << name;
        EXPECT_LE(scan.peak, 4.0f) << name;
        EXPECT_GT(scan.peak, minPeak) << name;
    }
}
} // namespace J5Test
