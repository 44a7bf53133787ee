#include "engine/oscillators/PerihelonNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Znt::Osc::Perihelon;

// Several audio threads drawing noise at once (one per plug-in instance): no data race, each
// voice's state holding its own generator, and each hears the sequence it would hear alone.
TEST(PerihelonNoiseConcurrency, ThreadsDrawWithoutSharingState)
{
    constexpr int threads = 4;
    constexpr int draws = 20000;
    std::vector<std::vector<float>> results(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            results[static_cast<std::size_t>(t)].reserve(draws);
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            NoiseState state;
            for (int i = 0; i < draws; ++i)
                results[static_cast<std::size_t>(t)].push_back(nextNoise(state, i % 3));
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(results[static_cast<std::size_t>(t)], results[0]) << t;
}
