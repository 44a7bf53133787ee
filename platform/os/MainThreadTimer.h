#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Tolvane::Platform
{
/** A periodic timer whose callback runs on the main thread.

    This is the only thing the kernel's main timer needs of the platform. Backends:
    - the plug-in installs one on juce::Timer (fires on the JUCE message thread);
    - tests install a manual pump with its own clock (tests/support/ManualTimer.h);
    - without a backend, timers never fire by themselves: tools tick their main timer by hand.

    A backend fires only between start and stop, never after its destruction, and never
    re-entrantly from inside start or stop. The callback may destroy the timer. */
class MainThreadTimer
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    virtual ~MainThreadTimer() = default;

    /** Starts (or restarts) firing every periodMs milliseconds, 1 or more. */
    virtual void start(unsigned periodMs) = 0;

    /** Stops firing; start may be called again. */
    virtual void stop() = 0;

    /** True between start and stop. */
    [[nodiscard]] virtual bool isRunning() const = 0;

    /** The period given to the last start, in ms (0 before the first start). */
    [[nodiscard]] virtual unsigned getPeriodMs() const = 0;

    /** The clock the timer's users measure intervals with: the steady clock, unless the backend
        injects its own (a manual pump in tests). Any thread may call it. */
    [[nodiscard]] virtual TimePoint now() const { return Clock::now(); }
};

/** Builds a timer that calls onFire on the main thread; the timer is not started. */
using MainThreadTimerFactory = std::function<std::unique_ptr<MainThreadTimer>(std::function<void()> onFire)>;

/** Installs the backend that createMainThreadTimer uses from now on and returns the previous
    one; an empty factory restores the default (timers that never fire by themselves).
    Install it on the main thread before the first timer is created. */
MainThreadTimerFactory setMainThreadTimerFactory(MainThreadTimerFactory factory);

/** A new, stopped timer from the installed backend; never null. */
[[nodiscard]] std::unique_ptr<MainThreadTimer> createMainThreadTimer(std::function<void()> onFire);
} // namespace Tolvane::Platform
