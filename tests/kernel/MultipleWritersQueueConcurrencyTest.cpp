#include "kernel/MultipleWritersQueue.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Tolvane::MultipleWritersQueue;

namespace
{
/** Makes the producer that copies a marked item stop inside its push until released: the copy
    into the slot is the one moment a poster holds a slot it has not published yet. */
struct Gate
{
    std::atomic<bool> armed{true};
    std::atomic<bool> stopped{false};
    std::atomic<bool> released{false};
};

struct Message
{
    int producer = -1;
    std::uint32_t sequence = 0;
    Gate* gate = nullptr;

    Message() noexcept = default;
    Message(int p, std::uint32_t s, Gate* g = nullptr) noexcept : producer(p), sequence(s), gate(g) {}
    Message(const Message& other) noexcept = default;
    Message& operator=(const Message& other) noexcept
    {
        producer = other.producer;
        sequence = other.sequence;
        gate = other.gate;
        // Only the first copy (the push) stops; the consumer's copy passes.
        if (gate != nullptr && gate->armed.exchange(false))
        {
            gate->stopped.store(true);
            while (!gate->released.load())
                std::this_thread::yield();
        }
        return *this;
    }
};
} // namespace

// A poster that stops half way through its push (preempted on a busy machine, or the audio
// thread descheduled) must not make any other poster wait: the others keep pushing, a full ring
// drops and counts their newest items, and once the stopped one finishes, the consumer gets every
// accepted message in order. Counted, not timed: the other posters' returned pushes must reach
// their total while the first one is still stopped.
TEST(MultipleWritersQueue, AStoppedPosterMakesNoOtherPosterWait)
{
    const struct
    {
        std::uint32_t capacity;
        int otherPosters;
        std::uint32_t postsEach;
    } cases[] = {{3, 1, 8}, {8, 3, 40}, {1024, 4, 5000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.otherPosters) + " posters");
        // Shared with the threads by ownership: a failed wait leaves them behind, detached.
        struct Shared
        {
            explicit Shared(std::uint32_t capacity) : queue(capacity) {}
            MultipleWritersQueue<Message> queue;
            Gate gate;
            std::atomic<std::uint64_t> returned{0}, accepted{0}, refused{0};
        };
        auto shared = std::make_shared<Shared>(c.capacity);

        std::thread stopped([shared] { shared->queue.push(Message(0, 0, &shared->gate)); });
        ASSERT_TRUE(V3Test::waitUntil([&] { return shared->gate.stopped.load(); }))
            << "the first poster never reached its copy";

        std::vector<std::thread> posters;
        for (int p = 1; p <= c.otherPosters; ++p)
            posters.emplace_back([shared, p, n = c.postsEach] {
                for (std::uint32_t i = 0; i < n; ++i)
                {
                    (shared->queue.push(Message(p, i)) ? shared->accepted : shared->refused).fetch_add(1);
                    shared->returned.fetch_add(1);
                }
            });
        const std::uint64_t total = static_cast<std::uint64_t>(c.otherPosters) * c.postsEach;
        const bool noneWaited = V3Test::waitWhileProgressing([&] { return shared->returned.load() == total; },
                                                             [&] { return shared->returned.load(); });
        const std::uint64_t returnedWhileStopped = shared->returned.load();
        Message out;
        const bool sawUnpublished = shared->queue.pop(out);
        shared->gate.released.store(true);
        if (!noneWaited)
        {
            stopped.detach();
            for (auto& t : posters)
                t.detach();
            FAIL() << returnedWhileStopped << " of " << total
                   << " pushes returned while one poster was stopped inside its push: the others waited for it";
        }
        stopped.join();
        for (auto& t : posters)
            t.join();
        EXPECT_FALSE(sawUnpublished) << "the consumer took a slot whose push had not finished";

        // Every slot behind the stopped one filled; every other push was refused and counted.
        EXPECT_EQ(shared->accepted.load(), std::min<std::uint64_t>(total, c.capacity - 2));
        EXPECT_EQ(shared->refused.load(), total - shared->accepted.load());
        EXPECT_EQ(shared->queue.droppedCount(), shared->refused.load());

        std::vector<std::int64_t> last(static_cast<std::size_t>(c.otherPosters) + 1, -1);
        std::uint64_t taken = 0, outOfOrder = 0;
        while (shared->queue.pop(out))
        {
            if (taken == 0)
                EXPECT_EQ(out.producer, 0) << "the stopped poster's message comes first";
            auto& previous = last.at(static_cast<std::size_t>(out.producer));
            if (static_cast<std::int64_t>(out.sequence) <= previous)
                ++outOfOrder;
            previous = out.sequence;
            ++taken;
        }
        EXPECT_EQ(taken, shared->accepted.load() + 1) << "every accepted message is taken once";
        EXPECT_EQ(outOfOrder, 0u);
        EXPECT_TRUE(shared->queue.empty());
    }
}
