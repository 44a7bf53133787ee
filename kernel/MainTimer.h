#pragma once

#include "platform/os/MainThreadTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tolvane
{
/** Scheduled calls on the main thread.

    A periodic main-thread timer (the platform backend, 100 ms by default) ticks; on each tick
    every live call whose interval has elapsed since its last run is run once, in scheduling
    order. A call keeps running for as long as its callback returns true. Calls may be scheduled
    and cancelled from any thread; ticks and callbacks run on the main thread.

    The handle (CallID) owns its call: destroying, reassigning or cancelling it ends the call.
    Handles outliving the timer become empty. */
class MainTimer
{
public:
    /** The call: receives the user data by reference, returns true to keep running. */
    using Callback = std::function<bool(void*&)>;
    using TimePoint = Platform::MainThreadTimer::TimePoint;

    struct Entry;

    /** Handle of one scheduled call; movable, not copyable. Empty when default-built, after the
        call ended by returning false, after cancel, and after the timer was destroyed. */
    class CallID
    {
    public:
        CallID() noexcept = default;
        CallID(MainTimer* timer, Entry* entry) noexcept;
        CallID(CallID&& other) noexcept;
        /** Ends the call this handle held, then takes over the other's call. */
        CallID& operator=(CallID&& other) noexcept;
        CallID(const CallID&) = delete;
        CallID& operator=(const CallID&) = delete;
        /** Ends the call; its entry is erased at the end of the next tick. */
        ~CallID();

        /** Ends the call and empties the handle. */
        void cancel() noexcept;

        /** Changes the call's minimum time between two runs, in ms. */
        void setInterval(unsigned intervalMs) noexcept;

        /** True while the handle holds a live call. */
        [[nodiscard]] bool isActive() const noexcept { return entry != nullptr; }
        explicit operator bool() const noexcept { return isActive(); }

    private:
        friend class MainTimer;
        Entry* entry = nullptr;
        MainTimer* timer = nullptr;
    };

    /** One scheduled call. */
    struct Entry
    {
        Callback callback;
        void* userData = nullptr;
        std::atomic<unsigned> intervalMs{0};
        TimePoint lastRun{};
        std::atomic<bool> finished{false};
        CallID* handle = nullptr; // guarded by the timer's mutex
        std::string name;
    };

    /** Starts a timer ticking every periodMs milliseconds on the main thread; 0 means 100 ms. */
    explicit MainTimer(unsigned periodMs = 0);

    /** Stops the platform timer, empties every handle and destroys every call. */
    ~MainTimer();

    MainTimer(const MainTimer&) = delete;
    MainTimer& operator=(const MainTimer&) = delete;

    /** Schedules callback to run every intervalMs ms or more (0: at every tick, the first time
        at the next tick). Any thread. An empty callback schedules nothing and gives an empty
        handle. Keep the returned handle: its destruction ends the call. */
    [[nodiscard]] CallID addCall(Callback callback, unsigned intervalMs, std::string name = {},
                                 void* userData = nullptr);

    /** Schedules object->method; each run passes the method a reference to a copy of userData. */
    template <typename T>
    [[nodiscard]] CallID scheduleCall(T* object, bool (T::*method)(void*&), unsigned intervalMs,
                                      std::string name = {}, void* userData = nullptr)
    {
        return addCall(
            [object, method](void*& data) {
                void* copy = data;
                return (object->*method)(copy);
            },
            intervalMs, std::move(name), userData);
    }

    /** Ends a call; with callOnceMore its callback first runs once more (result ignored), under
        the timer's lock: such a callback may schedule or cancel calls of this timer only from
        the calling thread. */
    void cancelCall(CallID& call, bool callOnceMore);

    /** Runs one tick (the platform timer calls it; tools without a timer backend call it by
        hand). Skipped when any main timer's tick is already running on the stack, for example
        a tick reached from a modal loop inside a callback. A callback that throws ends the tick
        early: the calls after it and the purge of ended calls wait for the next tick. */
    void timerFired();

    /** The platform timer's period, in ms. */
    [[nodiscard]] unsigned getPeriodMs() const noexcept { return periodMs; }

    /** The timer's clock (the platform backend's, so tests can inject time). */
    [[nodiscard]] TimePoint now() const;

    /** Number of calls in the list, ended ones not yet erased included. */
    [[nodiscard]] std::size_t getNumEntries() const;

private:
    void endCall(CallID& call) noexcept; // caller holds the mutex

    unsigned periodMs;
    std::unique_ptr<Platform::MainThreadTimer> platformTimer;
    mutable std::recursive_mutex mutex;
    std::list<Entry> entries;
    std::vector<Entry*> visit; // reused by every tick
};
} // namespace Tolvane
