#pragma once

#include "platform/os/MainThreadTimer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace V3Test
{
/** A manual main-thread timer backend with its own clock, for tests.

    While an object lives, every main-thread timer created (for example by Tolvane::MainTimer)
    is driven by it: nothing fires until the test advances the clock, and the timers' clock is
    this object's. Destruction restores the previous backend. One per test, on the test's
    main thread. */
class ManualTimer
{
public:
    using Clock = Tolvane::Platform::MainThreadTimer::Clock;
    using TimePoint = Tolvane::Platform::MainThreadTimer::TimePoint;

    ManualTimer();
    ~ManualTimer();
    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;

    /** Moves the clock forward by ms, firing every running timer each time one of its periods
        ends on the way, in time order (the clock reads the firing time during each call).
        Returns the number of firings. */
    std::size_t advance(std::chrono::milliseconds ms);

    /** Fires every running timer once at the current time, without moving the clock
        (for example to imitate a modal loop inside a callback). Returns the number of firings. */
    std::size_t fireAll();

    /** Moves the clock without firing anything. */
    void skip(std::chrono::milliseconds ms);

    /** The injected clock; any thread may read it. */
    [[nodiscard]] TimePoint now() const noexcept { return clockNow.load(std::memory_order_acquire); }

    /** Number of live timers, running or not. */
    [[nodiscard]] std::size_t timerCount() const noexcept { return timers.size(); }

    /** Number of running timers. */
    [[nodiscard]] std::size_t runningCount() const noexcept;

private:
    class Backend;
    friend class Backend;

    struct Slot
    {
        Backend* timer = nullptr;
        std::shared_ptr<std::function<void()>> onFire; // shared: firing copies it without allocating
        TimePoint nextFire{};
    };

    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Slot> timers; // by creation order
    std::atomic<TimePoint> clockNow; // read by schedulers on other threads
    Tolvane::Platform::MainThreadTimerFactory previous;
};
} // namespace V3Test
