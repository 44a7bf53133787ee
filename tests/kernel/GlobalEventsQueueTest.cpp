#include "kernel/GlobalEventsQueue.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace Tolvane;
using namespace std::chrono_literals;

namespace
{
class GlobalEvents : public ::testing::Test
{
protected:
    void SetUp() override { setMainThread(); }
    void TearDown() override { clearMainThread(); }

    void postFromWorker(GlobalEventsQueue& queue, float tempo)
    {
        std::thread t([&] { queue.postEvent(&tempoChanged, tempo); });
        t.join();
    }

    V3Test::ManualTimer pump;
    MainTimer timer;
    picoevents::Event<float> tempoChanged;
    std::vector<float> tempos;
    picoevents::ScopedCallbackID id = tempoChanged.subscribe([this](float t) { tempos.push_back(t); });
};
} // namespace

TEST_F(GlobalEvents, TheMainTimerFlushesAtEveryTick)
{
    GlobalEventsQueue queue(&timer);
    EXPECT_TRUE(queue.isFlushScheduled());
    postFromWorker(queue, 120.0f);
    EXPECT_TRUE(tempos.empty());
    pump.advance(100ms);
    EXPECT_EQ(tempos, (std::vector<float>{120.0f}));
    postFromWorker(queue, 90.0f);
    pump.advance(100ms);
    EXPECT_EQ(tempos, (std::vector<float>{120.0f, 90.0f}));
}

TEST_F(GlobalEvents, FlushNowRunsAtOnceAndTheFlushStaysScheduled)
{
    GlobalEventsQueue queue(&timer);
    postFromWorker(queue, 100.0f);
    queue.flushNow();
    EXPECT_EQ(tempos, (std::vector<float>{100.0f}));
    EXPECT_TRUE(queue.isFlushScheduled());
    queue.scheduleFlush(); // what callers of flushNow do: still one flush call
    pump.advance(100ms);
    EXPECT_EQ(timer.getNumEntries(), 1u);
    postFromWorker(queue, 80.0f);
    pump.advance(100ms);
    EXPECT_EQ(tempos, (std::vector<float>{100.0f, 80.0f}));
}

TEST_F(GlobalEvents, DestructionEndsTheFlushWithoutRunningWhatIsQueued)
{
    {
        GlobalEventsQueue queue(&timer);
        postFromWorker(queue, 60.0f);
    }
    pump.advance(200ms);
    EXPECT_TRUE(tempos.empty());
    EXPECT_EQ(timer.getNumEntries(), 0u);
}
