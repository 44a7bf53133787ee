#pragma once

#include "kernel/MainTimer.h"

#include <cstdint>

namespace Tolvane
{
/** A refresh coalesced on the main timer: at most one pending call, run interval ms after
    the first request. Main thread only. */
class ThrottledRefresh
{
public:
    /** timer (not owned) may be null: then requests do nothing; an interval of 0 disables. */
    ThrottledRefresh(MainTimer* timer, std::uint32_t intervalMs) noexcept : mainTimer(timer), interval(intervalMs) {}
    /** Cancels a pending call. */
    virtual ~ThrottledRefresh() = default;
    ThrottledRefresh(const ThrottledRefresh&) = delete;
    ThrottledRefresh& operator=(const ThrottledRefresh&) = delete;

    /** The refresh: true to run again after the interval, false to stop. */
    virtual bool refresh() = 0;

    /** Schedules refresh() after the interval unless one is pending. An exception from
        refresh() is swallowed and the previous result returned to the timer. */
    void requestRefresh();

    [[nodiscard]] bool isRefreshPending() const noexcept { return pendingCall.isActive(); }
    [[nodiscard]] bool getLastResult() const noexcept { return lastResult; }
    [[nodiscard]] std::uint32_t getInterval() const noexcept { return interval; }

protected:
    void setRefreshTimer(MainTimer* timer, std::uint32_t intervalMs) noexcept
    {
        mainTimer = timer;
        interval = intervalMs;
    }

private:
    bool runRefresh(void*& userData);

    MainTimer::CallID pendingCall;
    MainTimer* mainTimer;
    std::uint32_t interval;
    bool lastResult = false;
};
} // namespace Tolvane
