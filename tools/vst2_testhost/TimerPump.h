#pragma once

#include "platform/os/MainThreadTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace V3TestHost
{
/** A main-thread timer backend driven by the host's rendered time: the plug-in's main timers
    tick as the audio advances (a 100 ms timer ticks once per 100 ms of rendered audio).
    Installed for the life of the object. Single-threaded, like the host. */
class TimerPump
{
public:
    using Clock = Tolvane::Platform::MainThreadTimer::Clock;
    using TimePoint = Tolvane::Platform::MainThreadTimer::TimePoint;

    TimerPump();
    ~TimerPump();
    TimerPump(const TimerPump&) = delete;
    TimerPump& operator=(const TimerPump&) = delete;

    /** Moves the clock forward, firing every running timer whose period ends on the way. */
    void advance(std::chrono::microseconds step);

    [[nodiscard]] TimePoint now() const noexcept { return clock; }

private:
    class Backend;
    friend class Backend;
    std::vector<Backend*> timers;
    TimePoint clock;
    Tolvane::Platform::MainThreadTimerFactory previous;
};
} // namespace V3TestHost
