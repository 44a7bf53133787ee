#include "kernel/MainTimer.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Tolvane;
using namespace std::chrono_literals;

namespace
{
MainTimer::Callback counting(int& runs)
{
    return [&runs](void*&) {
        ++runs;
        return true;
    };
}

struct Case
{
    unsigned timerPeriodMs;
    unsigned intervalMs;
    int expectedRunsIn1s;
};
} // namespace

TEST(MainTimer, RunsEachCallAtMostOncePerTickWhenItsIntervalHasElapsed)
{
    const Case cases[] = {
        {0, 0, 10},     // 0 means the default 100 ms period
        {250, 0, 4},
        {100, 50, 10},  // a 50 ms call runs once per 100 ms tick
        {100, 100, 10},
        {100, 150, 5},  // due at 150 ms, seen at 200 ms, then 400, 600 ...
        {100, 250, 3},  // 300, 600, 900
    };
    for (const auto& c : cases)
    {
        V3Test::ManualTimer pump;
        MainTimer timer(c.timerPeriodMs);
        int runs = 0;
        auto call = timer.addCall(counting(runs), c.intervalMs);
        pump.advance(1000ms);
        EXPECT_EQ(runs, c.expectedRunsIn1s) << "period " << c.timerPeriodMs << " interval " << c.intervalMs;
    }
}

TEST(MainTimer, IntervalZeroFirstRunsAtTheNextTick)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    EXPECT_EQ(timer.getPeriodMs(), 100u);
    int runs = 0;
    auto call = timer.addCall(counting(runs), 0);
    pump.advance(99ms);
    EXPECT_EQ(runs, 0);
    pump.advance(1ms);
    EXPECT_EQ(runs, 1);
}

TEST(MainTimer, ACallThatReturnsFalseEndsAndEmptiesItsHandle)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    int runs = 0;
    auto call = timer.addCall([&](void*&) { return ++runs < 3; }, 0);
    pump.advance(1000ms);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(call.isActive());
    EXPECT_EQ(timer.getNumEntries(), 0u);
}

TEST(MainTimer, ACallScheduledDuringATickWaitsForTheNextTick)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    int inner = 0;
    MainTimer::CallID innerCall;
    auto outer = timer.addCall(
        [&](void*&) {
            innerCall = timer.addCall(counting(inner), 0);
            return false;
        },
        0);
    pump.advance(100ms);
    EXPECT_EQ(inner, 0);
    pump.advance(100ms);
    EXPECT_EQ(inner, 1);
}

TEST(MainTimer, EndingAHandleEndsItsCall)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    int destroyed = 0, cancelled = 0, reassigned = 0, replacement = 0;
    auto a = std::make_unique<MainTimer::CallID>(timer.addCall(counting(destroyed), 0));
    auto b = timer.addCall(counting(cancelled), 0);
    auto c = timer.addCall(counting(reassigned), 0);
    pump.advance(100ms);
    a.reset();
    b.cancel();
    c = timer.addCall(counting(replacement), 0);
    EXPECT_FALSE(b.isActive());
    EXPECT_TRUE(c.isActive());
    pump.advance(300ms);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(reassigned, 1);
    EXPECT_EQ(replacement, 3);
    EXPECT_EQ(timer.getNumEntries(), 1u);
}

TEST(MainTimer, CancelCallOnceMoreRunsTheCallbackExactlyOnceMore)
{
    for (bool onceMore : {false, true})
    {
        V3Test::ManualTimer pump;
        MainTimer timer;
        int runs = 0;
        auto call = timer.addCall(counting(runs), 0);
        pump.advance(100ms);
        timer.cancelCall(call, onceMore);
        EXPECT_EQ(runs, onceMore ? 2 : 1);
        EXPECT_FALSE(call.isActive());
        timer.cancelCall(call, onceMore);
        pump.advance(500ms);
        EXPECT_EQ(runs, onceMore ? 2 : 1);
    }
}

TEST(MainTimer, ATickReachedFromInsideATickIsSkipped)
{
    V3Test::ManualTimer pump;
    MainTimer first, second;
    int firstRuns = 0, secondRuns = 0;
    // A callback that spins a modal loop: the platform timers fire again while it runs.
    auto modal = first.addCall(
        [&](void*&) {
            pump.fireAll();
            return true;
        },
        0);
    auto a = first.addCall(counting(firstRuns), 0);
    auto b = second.addCall(counting(secondRuns), 0);
    pump.advance(100ms);
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 1);
}

TEST(MainTimer, AThrowingCallbackEndsTheTickAndDelaysThePurge)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    int ended = 0, after = 0, throws = 1;
    auto endsAtOnce = timer.addCall([&](void*&) { return ++ended < 1; }, 0);
    auto thrower = timer.addCall(
        [&](void*&) {
            if (throws-- > 0)
                throw std::runtime_error("callback failed");
            return true;
        },
        0);
    auto later = timer.addCall(counting(after), 0);

    pump.advance(100ms);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(timer.getNumEntries(), 3u);
    EXPECT_TRUE(thrower.isActive());

    pump.advance(100ms);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(timer.getNumEntries(), 2u);
}

TEST(MainTimer, ScheduledMethodsGetACopyOfTheirUserData)
{
    struct Owner
    {
        bool tick(void*& data)
        {
            seen.push_back(data);
            data = nullptr; // changes only the copy
            return true;
        }
        std::vector<void*> seen;
    } owner;
    int token = 0;
    V3Test::ManualTimer pump;
    MainTimer timer;
    auto call = timer.scheduleCall(&owner, &Owner::tick, 0, "", &token);
    pump.advance(200ms);
    EXPECT_EQ(owner.seen, (std::vector<void*>{&token, &token}));
}

TEST(MainTimer, SetIntervalChangesTheCallsRate)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    int runs = 0;
    auto call = timer.addCall(counting(runs), 0);
    pump.advance(200ms);
    call.setInterval(300);
    pump.advance(600ms);
    EXPECT_EQ(runs, 2 + 2);
}

TEST(MainTimer, HandlesOutlivingTheTimerAreEmpty)
{
    V3Test::ManualTimer pump;
    MainTimer::CallID call;
    {
        MainTimer timer;
        call = timer.addCall([](void*&) { return true; }, 0);
        EXPECT_EQ(pump.runningCount(), 1u);
    }
    EXPECT_EQ(pump.timerCount(), 0u);
    EXPECT_FALSE(call.isActive());
    call.cancel();
    call.setInterval(5);
}

TEST(MainTimer, AnEmptyCallbackSchedulesNothing)
{
    V3Test::ManualTimer pump;
    MainTimer timer;
    auto call = timer.addCall(MainTimer::Callback{}, 0);
    EXPECT_FALSE(call.isActive());
    EXPECT_EQ(timer.getNumEntries(), 0u);
    timer.cancelCall(call, true);
}

TEST(MainTimer, ACancelledHandleOutlivesItsTimer)
{
    // A handle cancelled once may be cancelled (or destroyed) again after its timer is gone.
    V3Test::ManualTimer pump;
    MainTimer::CallID call;
    {
        MainTimer timer;
        int runs = 0;
        call = timer.addCall(counting(runs), 0);
        call.cancel();
    }
    call.cancel();
    EXPECT_FALSE(call.isActive());
}
