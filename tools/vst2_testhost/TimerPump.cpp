#include "TimerPump.h"

#include <algorithm>

namespace V3TestHost
{
class TimerPump::Backend final : public Tolvane::Platform::MainThreadTimer
{
public:
    Backend(TimerPump& p, std::function<void()> f) : pump(p), onFire(std::move(f)) { pump.timers.push_back(this); }
    ~Backend() override { pump.timers.erase(std::find(pump.timers.begin(), pump.timers.end(), this)); }

    void start(unsigned ms) override
    {
        period = std::max(ms, 1u);
        running = true;
        nextFire = pump.clock + std::chrono::milliseconds(period);
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    unsigned getPeriodMs() const override { return period; }
    TimePoint now() const override { return pump.clock; }

    TimerPump& pump;
    std::function<void()> onFire;
    unsigned period = 0;
    bool running = false;
    TimePoint nextFire{};
};

TimerPump::TimerPump() : clock(Clock::now())
{
    previous = Tolvane::Platform::setMainThreadTimerFactory([this](std::function<void()> onFire) {
        return std::unique_ptr<Tolvane::Platform::MainThreadTimer>(new Backend(*this, std::move(onFire)));
    });
}

TimerPump::~TimerPump()
{
    Tolvane::Platform::setMainThreadTimerFactory(std::move(previous));
}

void TimerPump::advance(std::chrono::microseconds step)
{
    const TimePoint end = clock + step;
    for (;;)
    {
        // The earliest due timer fires next; a firing may create or destroy timers.
        Backend* due = nullptr;
        for (auto* t : timers)
            if (t->running && t->nextFire <= end && (due == nullptr || t->nextFire < due->nextFire))
                due = t;
        if (due == nullptr)
            break;
        clock = due->nextFire;
        due->nextFire += std::chrono::milliseconds(due->period);
        auto fire = due->onFire; // the timer may be destroyed by its own callback
        fire();
    }
    clock = end;
}
} // namespace V3TestHost
