#include "kernel/MainTimer.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Tolvane;
using namespace std::chrono_literals;

// Other threads schedule, re-time and end calls while the main thread ticks.
TEST(MainTimer, CallsMayBeScheduledAndEndedFromOtherThreadsDuringTicks)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    std::atomic<int> runs{0};
    std::atomic<bool> stop{false};

    auto worker = [&] {
        for (int i = 0; i < 2000; ++i)
        {
            auto call = timer.addCall(
                [&](void*&) {
                    runs.fetch_add(1, std::memory_order_relaxed);
                    return true;
                },
                0);
            call.setInterval(i % 3);
            if (i % 2 == 0)
                timer.cancelCall(call, false);
            // otherwise the handle's destruction ends it
        }
    };
    std::thread w1(worker), w2(worker);
    std::thread stopper([&] {
        w1.join();
        w2.join();
        stop = true;
    });
    const bool workersDone = V3Test::waitUntil([&] {
        pump.advance(100ms);
        return stop.load();
    });
    stopper.join();
    ASSERT_TRUE(workersDone) << "the workers added and ended their calls within the time limit";
    pump.advance(100ms);
    EXPECT_EQ(timer.getNumEntries(), 0u);
}
