// The engine's one pseudo-random recurrence: its sequence, its draws and its per-thread copies.

#include "kernel/FastRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

using Tolvane::Dsp::FastRandom;

TEST(FastRandom, FollowsTheRecurrenceFromItsSeed)
{
    FastRandom r;
    std::uint64_t state = 568731u;
    for (int i = 0; i < 1000; ++i)
    {
        state = state * 1664525ull + 1013904223ull;
        const auto bits = static_cast<std::uint32_t>((state & 0xffffffffull) >> 16);
        ASSERT_EQ(r.next16(), bits) << "draw " << i;
    }
    FastRandom first;
    first.next16();
    EXPECT_EQ(first.state, 568731ull * 1664525ull + 1013904223ull);
}

TEST(FastRandom, DrawsStayInTheirRanges)
{
    FastRandom r;
    for (int i = 0; i < 100000; ++i)
    {
        const float b = r.bipolar();
        ASSERT_GE(b, -1.0f);
        ASSERT_LT(b, 1.0f);
        const float u = r.unipolar();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(FastRandom, EachThreadStartsAtTheSeed)
{
    FastRandom::forThread().reset();
    const std::uint32_t here = FastRandom::forThread().next16();
    std::uint32_t there = 0;
    std::thread t([&] { there = FastRandom::forThread().next16(); });
    t.join();
    EXPECT_EQ(here, there);
    FastRandom fresh;
    EXPECT_EQ(fresh.next16(), here);
}
