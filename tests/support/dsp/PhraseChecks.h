#pragma once

// Checks shared by the engines' phrase tests.

#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace J5Test
{
/** The root mean square of a channel (0 for an empty one). */
inline double rmsOf(const std::vector<float>& x) noexcept
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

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
