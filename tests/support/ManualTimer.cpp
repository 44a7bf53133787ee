#include "tests/support/ManualTimer.h"

#include <utility>
#include <vector>

namespace V3Test
{
class ManualTimer::Backend final : public Tolvane::Platform::MainThreadTimer
{
public:
    Backend(ManualTimer& p, std::uint64_t i) : pump(&p), id(i) {}
    ~Backend() override
    {
        if (pump != nullptr)
            pump->timers.erase(id);
    }

    void start(unsigned ms) override
    {
        period = ms == 0 ? 1u : ms;
        running = pump != nullptr;
        if (pump != nullptr)
            pump->timers[id].nextFire = pump->now() + std::chrono::milliseconds(period);
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    unsigned getPeriodMs() const override { return period; }
    TimePoint now() const override { return pump != nullptr ? pump->now() : lastNow; }

    ManualTimer* pump; // null once the pump is gone
    TimePoint lastNow{};
    const std::uint64_t id;
    unsigned period = 0;
    bool running = false;
};

ManualTimer::ManualTimer() : clockNow(TimePoint{} + std::chrono::hours(1))
{
    previous = Tolvane::Platform::setMainThreadTimerFactory([this](std::function<void()> onFire) {
        const std::uint64_t id = nextId++;
        auto timer = std::make_unique<Backend>(*this, id);
        timers[id] = Slot{timer.get(), std::make_shared<std::function<void()>>(std::move(onFire)), now()};
        return std::unique_ptr<Tolvane::Platform::MainThreadTimer>(std::move(timer));
    });
}

ManualTimer::~ManualTimer()
{
    Tolvane::Platform::setMainThreadTimerFactory(std::move(previous));
    // Timers that outlive the pump become inert, with a frozen clock.
    for (auto& [id, slot] : timers)
    {
        slot.timer->running = false;
        slot.timer->lastNow = now();
        slot.timer->pump = nullptr;
    }
}

std::size_t ManualTimer::runningCount() const noexcept
{
    std::size_t n = 0;
    for (const auto& [id, slot] : timers)
        n += slot.timer->running ? 1 : 0;
    return n;
}

std::size_t ManualTimer::advance(std::chrono::milliseconds ms)
{
    const TimePoint target = now() + ms;
    std::size_t fired = 0;
    for (;;)
    {
        // The earliest due timer; re-found each time because a callback may create or destroy timers.
        Slot* due = nullptr;
        for (auto& [id, slot] : timers)
            if (slot.timer->running && slot.nextFire <= target && (due == nullptr || slot.nextFire < due->nextFire))
                due = &slot;
        if (due == nullptr)
            break;
        clockNow.store(due->nextFire, std::memory_order_release);
        due->nextFire += std::chrono::milliseconds(due->timer->period);
        auto onFire = due->onFire; // the timer may be destroyed by its own callback
        (*onFire)();
        ++fired;
    }
    clockNow.store(target, std::memory_order_release);
    return fired;
}

std::size_t ManualTimer::fireAll()
{
    std::vector<std::uint64_t> ids;
    for (const auto& [id, slot] : timers)
        if (slot.timer->running)
            ids.push_back(id);
    std::size_t fired = 0;
    for (auto id : ids)
    {
        auto it = timers.find(id);
        if (it == timers.end() || !it->second.timer->running)
            continue;
        auto onFire = it->second.onFire;
        (*onFire)();
        ++fired;
    }
    return fired;
}

void ManualTimer::skip(std::chrono::milliseconds ms) { clockNow.store(now() + ms, std::memory_order_release); }
} // namespace V3Test
