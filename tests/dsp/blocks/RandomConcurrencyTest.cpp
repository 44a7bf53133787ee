#include "dsp/blocks/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace Olvex::J5M;

// Threads start together and draw at once: each gets its own sequence, and none reads the
// system random device after the process has warmed up.
TEST(RandomConcurrency, ThreadsDrawIndependentSequencesWithoutReadingTheDeviceAgain)
{
    randomWarmUp();
    const int reads = randomDeviceReads();
    EXPECT_EQ(reads, 1) << "one read per process, made before main";
    constexpr int threadCount = 4, draws = 256;
    std::vector<std::vector<float>> seen(threadCount, std::vector<float>(draws));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&seen, t] {
            fillRandomUnipolar(seen[static_cast<std::size_t>(t)].data(), draws / 2);
            for (int i = draws / 2; i < draws; ++i)
                seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = randomUnipolar();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(randomDeviceReads(), reads) << "a new thread's first draw made a system call";
    std::set<std::vector<float>> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount)) << "two threads drew the same sequence";
    for (const auto& s : seen)
    {
        std::set<float> values(s.begin(), s.end());
        EXPECT_GT(values.size(), static_cast<std::size_t>(draws - 8)) << "a stream stuck or repeated early";
        for (float v : s)
            ASSERT_TRUE(v >= 0.0f && v < 1.0f);
    }
}
