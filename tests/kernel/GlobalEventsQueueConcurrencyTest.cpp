#include "kernel/GlobalEventsQueue.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tolvane;

// Worker threads post events while the main thread flushes; every event is delivered on the
// main thread in each worker's order, or refused and counted, never lost silently.
TEST(GlobalEventsQueue, ManyPostersAndAFlushingMainThread)
{
    setMainThread();
    constexpr int workers = 4;
    constexpr int perWorker = 20000;
    for (std::uint32_t capacity : {16u, 10240u})
    {
        GlobalEventsQueue queue(nullptr, capacity);
        picoevents::Event<int> event;
        std::vector<int> last(workers, -1);
        int delivered = 0, outOfOrder = 0;
        auto id = event.subscribe([&](int v) {
            const int w = v / perWorker, n = v % perWorker;
            if (n <= last[static_cast<std::size_t>(w)])
                ++outOfOrder;
            last[static_cast<std::size_t>(w)] = n;
            ++delivered;
        });

        std::atomic<int> refused{0}, running{workers};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                for (int n = 0; n < perWorker; ++n)
                    if (!queue.postEvent(&event, w * perWorker + n))
                        refused.fetch_add(1);
                running.fetch_sub(1);
            });
        const bool workersDone = V3Test::waitUntil([&] {
            queue.flushNow();
            return running.load() == 0;
        });
        for (auto& t : threads)
            t.join();
        ASSERT_TRUE(workersDone) << capacity << ": workers still posting at the deadline";
        queue.flushNow();

        EXPECT_EQ(outOfOrder, 0);
        EXPECT_EQ(delivered + refused.load(), workers * perWorker);
        EXPECT_EQ(queue.getQueue().droppedCount(), static_cast<std::uint64_t>(refused.load()));
    }
    clearMainThread();
}
