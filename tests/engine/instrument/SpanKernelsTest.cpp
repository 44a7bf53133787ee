#include "engine/instrument/SpanKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace Znt;

/** Signs, small and large magnitudes and denormals, so a changed rounding or order shows. */
std::vector<float> signal(int n, float seed)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = (i % 7 == 3 ? 1e-39f : 1.0f) * (seed + 0.37f * static_cast<float>(i % 11) - 1.9f);
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The spans' AVX forms make the products and sums of the one-frame forms, for every length from
// the AVX threshold on (whole vectors and a tail).
TEST(SpanKernels, AvxFormsGiveTheScalarSums)
{
    if (!SpanKernels::cpuRunsAvx())
        GTEST_SKIP() << "the CPU runs no AVX";
    for (const int n : {SpanKernels::avxFrames, 17, 23, 64, 101})
    {
        SCOPED_TRACE(n);
        const std::vector<float> src = signal(n, 0.3f);
        const std::vector<float> start = signal(n, -1.1f);
        const float g = 0.7071f;

        std::vector<float> out = start;
        std::vector<float> expected = start;
        SpanKernels::addScaledAvx(src.data(), out.data(), g, n);
        for (int i = 0; i < n; ++i)
            expected[static_cast<std::size_t>(i)] += src[static_cast<std::size_t>(i)] * g;
        EXPECT_TRUE(sameBits(out, expected)) << "addScaledAvx";

        std::vector<float> left(static_cast<std::size_t>(n), 9.0f);
        std::vector<float> right(static_cast<std::size_t>(n), 9.0f);
        std::vector<float> expectedLeft(static_cast<std::size_t>(n));
        std::vector<float> expectedRight(static_cast<std::size_t>(n));
        SpanKernels::monoPairAvx(src.data(), 0.6f, -1.3f, left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
        {
            expectedLeft[static_cast<std::size_t>(i)] = 0.0f + 0.6f * src[static_cast<std::size_t>(i)];
            expectedRight[static_cast<std::size_t>(i)] = 0.0f + -1.3f * src[static_cast<std::size_t>(i)];
        }
        EXPECT_TRUE(sameBits(left, expectedLeft)) << "monoPairAvx, left";
        EXPECT_TRUE(sameBits(right, expectedRight)) << "monoPairAvx, right";
    }
}
} // namespace
