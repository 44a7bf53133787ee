#include "kernel/RunnableQueues.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace Tolvane;

namespace
{
constexpr int producers = 4;
constexpr std::uint64_t perProducer = 40000;
constexpr std::uintptr_t pairingKey = 0x5a5a5a5a;

// What the consumer saw; touched only on the consumer thread.
struct Received
{
    std::vector<std::int64_t> lastSequence = std::vector<std::int64_t>(producers, -1);
    std::uint64_t count = 0;
    std::uint64_t strays = 0;
    std::uint64_t mismatched = 0; // function paired with another post's arguments
    std::uint64_t outOfOrder = 0; // repeated or reordered within one producer
};

Received* received = nullptr;

void record(void* a, void* b)
{
    const auto word = reinterpret_cast<std::uintptr_t>(a);
    if ((word ^ pairingKey) != reinterpret_cast<std::uintptr_t>(b))
    {
        ++received->mismatched;
        return;
    }
    const auto producer = static_cast<int>(word >> 32);
    const auto sequence = static_cast<std::int64_t>(word & 0xffffffffu);
    if (producer >= producers || sequence <= received->lastSequence[static_cast<std::size_t>(producer)])
        ++received->outOfOrder;
    else
        received->lastSequence[static_cast<std::size_t>(producer)] = sequence;
    ++received->count;
}

// A second kind of message: a torn slot would pair it with a record's arguments or the reverse.
void stray(void* a, void* b)
{
    if (a != nullptr || b != nullptr)
        ++received->mismatched;
    ++received->strays;
}

using LocalPost = void (*)(void*, void*);

struct Case
{
    std::uint32_t capacity;
    bool retryWhenFull;
};
} // namespace

// Several producers (audio, sampler and main threads in the plug-in) post into one ring while
// its consumer drains it. Every message must arrive exactly once with its own arguments and in
// its producer's order, unless it was dropped for lack of room, and then it must be counted.
TEST(LockFreeQueue, ManyProducersLoseNothingUncountedAndNeverMixMessages)
{
    const Case cases[] = {{64, false}, {64, true}, {10240, false}};
    for (const auto& c : cases)
    {
        Received seen;
        received = &seen;
        // What the producers share lives on the heap and is held by each of them: a producer
        // stuck inside post (a ring whose write index went back spins there) is left behind
        // when the test fails, and must not outlive what it touches.
        struct Shared
        {
            explicit Shared(std::uint32_t capacity) : queue(capacity) {}
            AudioThreadRunnableQueue queue;
            std::atomic<int> running{producers};
            std::atomic<std::uint64_t> failedPosts{0}, lostRecords{0}, postedStrays{0}, givenUp{0};
            // Messages the consumer has taken: a ring that stalls stays full, and producers that
            // retry give up once this has not moved for the wait limit (a slow run goes on).
            std::atomic<std::uint64_t> taken{0};
        };
        auto shared = std::make_shared<Shared>(c.capacity);
        auto& queue = shared->queue;

        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([shared, c, p] {
                V3Test::StallClock stall;
                for (std::uint64_t i = 0; i < perProducer; ++i)
                {
                    const auto word = (static_cast<std::uintptr_t>(p) << 32) | i;
                    auto* a = reinterpret_cast<void*>(word);
                    auto* b = reinterpret_cast<void*>(word ^ pairingKey);
                    auto send = [&](LocalPost f, void* x, void* y) {
                        for (;;)
                        {
                            if (shared->queue.post(f, x, y))
                                return true;
                            shared->failedPosts.fetch_add(1);
                            if (!c.retryWhenFull)
                                return false;
                            if (stall.stalled(static_cast<long long>(shared->taken.load())))
                            {
                                shared->givenUp.fetch_add(1);
                                return false;
                            }
                            std::this_thread::yield();
                        }
                    };
                    if (i % 7 == 0 && send(stray, nullptr, nullptr))
                        shared->postedStrays.fetch_add(1);
                    if (!send(record, a, b))
                        shared->lostRecords.fetch_add(1);
                }
                shared->running.fetch_sub(1);
            });

        // Waits as long as messages move (taken, or dropped by a full ring): a producer stuck
        // inside post stops both.
        const bool producersDone = V3Test::waitWhileProgressing(
            [&] {
                shared->taken.fetch_add(queue.drain());
                return shared->running.load() == 0;
            },
            [&] { return shared->taken.load() + shared->failedPosts.load(); });
        if (!producersDone)
        {
            for (auto& t : threads)
                t.detach();
            received = nullptr;
            FAIL() << c.capacity << ": " << shared->running.load()
                   << " producers stopped inside post without a message moving (the ring's write index is corrupt)";
        }
        for (auto& t : threads)
            t.join();
        queue.drain();
        EXPECT_EQ(shared->givenUp.load(), 0u) << c.capacity << ": posts retried until the deadline, the ring stayed full";
        const auto lostRecords = shared->lostRecords.load();
        const auto postedStrays = shared->postedStrays.load();
        const auto failedPosts = shared->failedPosts.load();

        EXPECT_EQ(seen.mismatched, 0u) << c.capacity;
        EXPECT_EQ(seen.outOfOrder, 0u) << c.capacity;
        EXPECT_EQ(seen.count + lostRecords, producers * perProducer) << c.capacity;
        EXPECT_EQ(seen.strays, postedStrays) << c.capacity;
        EXPECT_EQ(queue.droppedCount(), failedPosts) << c.capacity;
        if (c.retryWhenFull)
        {
            EXPECT_EQ(seen.count, producers * perProducer);
            for (auto last : seen.lastSequence)
                EXPECT_EQ(last, static_cast<std::int64_t>(perProducer - 1));
        }
        EXPECT_TRUE(queue.getQueue().empty());
    }
    received = nullptr;
}
