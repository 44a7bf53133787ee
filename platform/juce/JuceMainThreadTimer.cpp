#include "platform/juce/JuceMainThreadTimer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <utility>

namespace Tolvane::Platform
{
class JuceMainThreadTimer::Impl final : public juce::Timer
{
public:
    explicit Impl(std::function<void()> f) : onFire(std::move(f)) {}
    ~Impl() override { stopTimer(); }

    void timerCallback() override
    {
        // The callback may destroy the owner, and with it this object: copy the function first.
        auto fire = onFire;
        if (fire)
            fire();
    }

private:
    std::function<void()> onFire;
};

JuceMainThreadTimer::JuceMainThreadTimer(std::function<void()> onFire) : impl(std::make_unique<Impl>(std::move(onFire))) {}

JuceMainThreadTimer::~JuceMainThreadTimer() = default;

void JuceMainThreadTimer::start(unsigned periodMs)
{
    period = std::max(1u, periodMs);
    impl->startTimer(static_cast<int>(std::min(period, 0x7fffffffu)));
}

void JuceMainThreadTimer::stop()
{
    impl->stopTimer();
}

bool JuceMainThreadTimer::isRunning() const
{
    return impl->isTimerRunning();
}

MainThreadTimerFactory installJuceMainThreadTimer()
{
    return setMainThreadTimerFactory([](std::function<void()> onFire) -> std::unique_ptr<MainThreadTimer> {
        return std::make_unique<JuceMainThreadTimer>(std::move(onFire));
    });
}
} // namespace Tolvane::Platform
