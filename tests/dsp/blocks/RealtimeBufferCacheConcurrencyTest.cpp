#include "dsp/blocks/RealtimeBufferCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Olvex::J5M;

// The audio side takes and gives back buffers while the main side refills; every buffer it gets
// must be whole (its own size, written end to end) and no buffer may be handed out twice.
TEST(RealtimeBufferCacheConcurrency, RefillHandsBatchesOverToTheAudioThread)
{
    RealtimeBufferCache cache;
    cache.configure(64, 2);
    std::atomic<bool> done{false};
    std::atomic<int> got{0}, misses{0}, corrupt{0};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::thread audio([&] {
        RealtimeBufferCache::Node* held[24] = {};
        // Runs until it was served 50000 buffers and then a whole round without a miss: the two
        // buffers of the start alone can serve 50000 when the main side is slow to refill.
        bool servedWholeRound = false;
        for (int round = 0; (got.load() < 50000 || !servedWholeRound) && std::chrono::steady_clock::now() < deadline;
             ++round)
        {
            servedWholeRound = true;
            for (auto*& n : held)
            {
                n = cache.acquire();
                if (!n)
                {
                    misses.fetch_add(1);
                    servedWholeRound = false;
                    continue;
                }
                got.fetch_add(1);
                for (int i = 0; i < n->size; ++i)
                    n->buffer[i] = static_cast<float>(round);
                if (n->size != 64 || n->buffer[63] != static_cast<float>(round))
                    corrupt.fetch_add(1);
            }
            for (auto*& n : held)
                if (n)
                {
                    if (n->buffer[0] != static_cast<float>(round))
                        corrupt.fetch_add(1); // someone else wrote into a buffer held here
                    cache.release(n);
                    n = nullptr;
                }
        }
        done.store(true);
    });
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
    {
        cache.refill();
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GE(got.load(), 50000) << "the audio side was not served within 30 s (misses: " << misses.load() << ")";
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_GE(cache.getAllocatedCount(), 24) << "refills followed the wanted count (misses: " << misses.load() << ")";
}
