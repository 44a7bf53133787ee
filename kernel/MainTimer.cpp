#include "kernel/MainTimer.h"

#include <utility>

namespace Tolvane
{
namespace
{
// One flag for every main timer of the process: a tick reached from inside another tick (a
// modal loop run by a callback) is skipped, whichever timer it belongs to.
std::atomic<bool> tickInProgress{false};
} // namespace

// ---------------------------------------------------------------------------------------------
MainTimer::CallID::CallID(MainTimer* t, Entry* e) noexcept : entry(e), timer(t)
{
    if (entry != nullptr)
        entry->handle = this;
}

MainTimer::CallID::CallID(CallID&& other) noexcept
{
    if (other.timer == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(other.timer->mutex);
    timer = other.timer;
    entry = std::exchange(other.entry, nullptr);
    if (entry != nullptr)
        entry->handle = this;
}

MainTimer::CallID& MainTimer::CallID::operator=(CallID&& other) noexcept
{
    if (this == &other)
        return *this;
    cancel();
    if (other.timer == nullptr)
    {
        timer = nullptr;
        return *this;
    }
    std::lock_guard<std::recursive_mutex> lock(other.timer->mutex);
    timer = other.timer;
    entry = std::exchange(other.entry, nullptr);
    if (entry != nullptr)
        entry->handle = this;
    return *this;
}

MainTimer::CallID::~CallID() { cancel(); }

void MainTimer::CallID::cancel() noexcept
{
    if (timer == nullptr)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(timer->mutex);
        timer->endCall(*this);
    }
    // An empty handle no longer refers to its timer, which may be destroyed before it.
    timer = nullptr;
}

void MainTimer::CallID::setInterval(unsigned intervalMs) noexcept
{
    if (timer == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(timer->mutex);
    if (entry != nullptr)
        entry->intervalMs.store(intervalMs, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
MainTimer::MainTimer(unsigned period) : periodMs(period == 0 ? 100u : period)
{
    platformTimer = Platform::createMainThreadTimer([this] { timerFired(); });
    platformTimer->start(periodMs);
}

MainTimer::~MainTimer()
{
    platformTimer->stop();
    platformTimer.reset();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (auto& e : entries)
    {
        if (e.handle != nullptr)
        {
            e.handle->entry = nullptr;
            e.handle->timer = nullptr;
            e.handle = nullptr;
        }
    }
    entries.clear();
}

MainTimer::TimePoint MainTimer::now() const { return platformTimer->now(); }

std::size_t MainTimer::getNumEntries() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return entries.size();
}

MainTimer::CallID MainTimer::addCall(Callback callback, unsigned intervalMs, std::string name, void* userData)
{
    if (!callback)
        return {};
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Entry& e = entries.emplace_back();
    e.callback = std::move(callback);
    e.userData = userData;
    e.intervalMs.store(intervalMs, std::memory_order_relaxed);
    e.lastRun = now();
    e.name = std::move(name);
    return CallID(this, &e);
}

void MainTimer::endCall(CallID& call) noexcept
{
    if (call.entry != nullptr)
    {
        call.entry->finished.store(true, std::memory_order_release);
        call.entry->handle = nullptr;
        call.entry = nullptr;
    }
}

void MainTimer::cancelCall(CallID& call, bool callOnceMore)
{
    MainTimer* owner = call.timer;
    if (owner == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(owner->mutex);
    if (call.entry == nullptr)
        return;
    if (callOnceMore && !call.entry->finished.load(std::memory_order_acquire))
    {
        Entry* e = call.entry;
        owner->endCall(call);
        e->callback(e->userData);
        return;
    }
    owner->endCall(call);
}

void MainTimer::timerFired()
{
    bool expected = false;
    if (!tickInProgress.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    struct ClearFlag
    {
        ~ClearFlag() { tickInProgress.store(false, std::memory_order_release); }
    } clearFlag;

    // Calls appended from here on are not visited by this tick. Only the tick erases entries,
    // so the visited pointers stay valid while callbacks run without the lock.
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        visit.clear();
        for (auto& e : entries)
            visit.push_back(&e);
    }

    const TimePoint tickStart = now();
    try
    {
        for (Entry* e : visit)
        {
            if (e->finished.load(std::memory_order_acquire))
                continue;
            const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(tickStart - e->lastRun).count();
            const auto elapsedMs = static_cast<std::int64_t>(static_cast<double>(elapsedNs) / 1.0e6);
            if (static_cast<std::int64_t>(e->intervalMs.load(std::memory_order_relaxed)) > elapsedMs)
                continue;
            const bool keep = e->callback(e->userData);
            if (keep)
            {
                e->lastRun = tickStart;
                continue;
            }
            std::lock_guard<std::recursive_mutex> lock(mutex);
            e->finished.store(true, std::memory_order_release);
            if (e->handle != nullptr)
                endCall(*e->handle);
        }
    }
    catch (...)
    {
        visit.clear();
        return;
    }
    visit.clear();

    std::lock_guard<std::recursive_mutex> lock(mutex);
    entries.remove_if([](const Entry& e) { return e.finished.load(std::memory_order_acquire); });
}
} // namespace Tolvane
