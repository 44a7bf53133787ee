// The engine's one pseudo-random recurrence: its sequence, its draws and its per-thread copies.

#include "kernel/FastRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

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

// A note's generator: the same sequence for the same key, channel and start, and one that shares
// nothing with its neighbours' or with the key's at another start (the noise of a chord's voices
// does not add up coherently, and a key struck again does not replay its noise).
TEST(FastRandom, EachNoteHasItsOwnSequence)
{
    const auto draws = [](FastRandom r) {
        std::vector<float> x(20000);
        for (float& v : x)
            v = r.bipolar();
        return x;
    };
    const auto correlation = [](const std::vector<float>& a, const std::vector<float>& b) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            ab += static_cast<double>(a[i]) * b[i];
            aa += static_cast<double>(a[i]) * a[i];
            bb += static_cast<double>(b[i]) * b[i];
        }
        return ab / std::sqrt(aa * bb);
    };
    EXPECT_EQ(draws(FastRandom::forNote(60, 0)), draws(FastRandom::forNote(60, 0)));
    const struct
    {
        std::uint8_t key, channel;
        std::uint64_t start;
        std::uint8_t otherKey, otherChannel;
        std::uint64_t otherStart;
        const char* what;
    } pairs[] = {
        {60, 0, 0, 61, 0, 0, "neighbouring keys"},
        {60, 0, 0, 72, 0, 0, "an octave"},
        {0, 0, 0, 127, 0, 0, "the ends of the keyboard"},
        {60, 0, 0, 60, 1, 0, "the same key on another channel"},
        {127, 15, 0, 0, 0, 0, "the last note and the first"},
        {60, 0, 0, 60, 0, 1, "the same key struck again"},
        {60, 0, 7, 61, 0, 8, "the next key at the next start"},
        {60, 0, 100000, 60, 0, 100001, "the same key far into a song"},
    };
    for (const auto& p : pairs)
    {
        const std::vector<float> a = draws(FastRandom::forNote(p.key, p.channel, p.start));
        const std::vector<float> b = draws(FastRandom::forNote(p.otherKey, p.otherChannel, p.otherStart));
        EXPECT_NE(a, b) << p.what;
        EXPECT_LT(std::abs(correlation(a, b)), 0.03) << p.what;
    }
    EXPECT_EQ(draws(FastRandom::forNote(60, 0)), draws(FastRandom::forNote(188, 16))) << "key and channel are taken within their ranges";
}
