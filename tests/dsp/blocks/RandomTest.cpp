#include "dsp/blocks/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Olvex::J5M;

TEST(Random, DrawsFollowTheRecurrenceAndShareOneState)
{
    seedRandomForThisThread(12345u);
    std::uint32_t s = 12345u;
    for (int i = 0; i < 8; ++i)
    {
        s = (s * 48271u) & 0x7fffffu;
        if (i % 2 == 0)
            EXPECT_EQ(randomUnipolar(), static_cast<float>(s) / 8388608.0f);
        else
            EXPECT_EQ(randomBipolar(), static_cast<float>(s) / 4194304.0f - 1.0f);
    }
}

TEST(Random, ArrayFormsEqualSingleDrawsAndLeaveTheSameState)
{
    for (std::int64_t count : {1, 4, 5, 7, 64, 1001})
    {
        std::vector<float> single(static_cast<std::size_t>(count)), filled(single.size()), bip(single.size()), bipFilled(single.size());
        seedRandomForThisThread(987654u);
        for (auto& v : single)
            v = randomUnipolar();
        for (auto& v : bip)
            v = randomBipolar();
        const std::uint32_t after = randomStateForThisThread();

        seedRandomForThisThread(987654u);
        fillRandomUnipolar(filled.data(), count);
        fillRandom(bipFilled.data(), count);
        EXPECT_EQ(filled, single) << "count " << count;
        EXPECT_EQ(bipFilled, bip) << "count " << count;
        EXPECT_EQ(randomStateForThisThread(), after) << "count " << count;
    }
    seedRandomForThisThread(55u);
    alignas(16) float four[4], ref[4];
    random4(four);
    random4Bipolar(four);
    seedRandomForThisThread(55u);
    fillRandomUnipolar(ref, 4);
    fillRandom(ref, 4);
    EXPECT_EQ(std::vector<float>(four, four + 4), std::vector<float>(ref, ref + 4));
    const std::uint32_t before = randomStateForThisThread();
    fillRandom(ref, 0);
    fillRandom(ref, -3);
    EXPECT_EQ(randomStateForThisThread(), before);
}

TEST(Random, SeedWithZeroLow23BitsIsForcedOddAndNeverSticksAtZero)
{
    for (std::uint32_t seed : {0u, 1u << 23, 0xff800000u, 1u << 22})
    {
        seedRandomForThisThread(seed);
        EXPECT_NE(randomStateForThisThread() & 0x7fffffu, 0u) << seed;
        bool moved = false;
        for (int i = 0; i < 10; ++i)
            moved |= randomUnipolar() != 0.0f;
        EXPECT_TRUE(moved) << "seed " << seed << " gives a constant 0 stream";
    }
    // Any other seed keeps its own sequence.
    seedRandomForThisThread(0x00800005u);
    EXPECT_EQ(randomStateForThisThread(), 0x00800005u);
}

TEST(Random, GaussianScaleZeroIsZeroAndResultsStayInUnitRange)
{
    seedRandomForThisThread(2024u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(randomGaussian(0.0f), 0.0f);
    for (float scale : {0.3f, 1.0f, 50.0f})
        for (int i = 0; i < 2000; ++i)
        {
            const float v = randomGaussian(scale);
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        }
}

TEST(Random, HalfwayFixedPointSeedIsForcedOddSoTheGaussianReturns)
{
    // 2^22 x 48271 = 2^22 mod 2^23: unforced, every unipolar value would be 0.5, every pair
    // u = v = 0, and the Gaussian draw would never leave its loop.
    seedRandomForThisThread(1u << 22);
    EXPECT_NE(randomStateForThisThread(), 1u << 22);
    const float g = randomGaussian(1.0f);
    EXPECT_TRUE(g >= 0.0f && g <= 1.0f);
    bool moved = false;
    const float first = randomUnipolar();
    for (int i = 0; i < 10; ++i)
        moved |= randomUnipolar() != first;
    EXPECT_TRUE(moved);
}

TEST(NoiseGenerator, FixedSeedSequenceAndRange)
{
    NoiseGenerator n;
    n.init();
    EXPECT_EQ(n.next(), 22467);
    n.initWithSeed(0x12345u);
    EXPECT_EQ(n.state, 0x2345u);
    n.setSeed(0);
    EXPECT_EQ(n.multiplier, 13709);
    // The generator has full period, so 65536 steps visit every state, 65535 included: scaled
    // as written that one rounds to exactly 1.0f in both forms.
    NoiseGenerator m;
    m.init();
    for (int i = 0; i < 65536; ++i)
    {
        const float v = n.next16();
        ASSERT_TRUE(v >= -1.0f && v < 1.0f) << "state " << n.state;
        const float u = m.nextUnipolar();
        ASSERT_TRUE(u >= 0.0f && u < 1.0f) << "state " << m.state;
    }
    // A step that lands on state 0 gives -1: 13709 x s + 13849 = 0 mod 2^16 for the s below.
    for (std::uint32_t s = 0; s < 65536; ++s)
        if (static_cast<std::uint16_t>(s * 13709u + 13849u) == 0)
        {
            n.setSeed(s);
            EXPECT_EQ(n.next16(), -1.0f);
        }
}

// A state divisible by 2^k repeats after at most 2^(21 - k) draws: a fresh thread's seed with
// fourteen low zero bits gave a stream of 128 values. Every seed is made odd.
TEST(Random, SeedsWithLowZeroBitsStillRunTheFullPeriod)
{
    for (std::uint32_t seed : {2u, 1u << 14, 3u << 20, 0x7fc000u})
    {
        seedRandomForThisThread(seed);
        EXPECT_EQ(randomStateForThisThread() & 1u, 1u) << seed;
        std::vector<float> draws(4096);
        fillRandomUnipolar(draws.data(), 4096);
        std::sort(draws.begin(), draws.end());
        const auto distinct = std::unique(draws.begin(), draws.end()) - draws.begin();
        EXPECT_EQ(distinct, 4096) << "seed " << seed << " repeats early";
    }
}
