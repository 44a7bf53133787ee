#pragma once

#include "platform/os/MainThreadTimer.h"

#include <functional>
#include <memory>

namespace Tolvane::Platform
{
/** A main-thread timer on juce::Timer: fires on the JUCE message thread while the message loop
    runs. The callback may stop, restart or destroy the timer. */
class JuceMainThreadTimer final : public MainThreadTimer
{
public:
    explicit JuceMainThreadTimer(std::function<void()> onFire);
    ~JuceMainThreadTimer() override;

    void start(unsigned periodMs) override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;
    [[nodiscard]] unsigned getPeriodMs() const override { return period; }

private:
    class Impl;
    std::unique_ptr<Impl> impl;
    unsigned period = 0;
};

/** Makes createMainThreadTimer build JUCE timers from now on; returns the previous factory. */
MainThreadTimerFactory installJuceMainThreadTimer();
} // namespace Tolvane::Platform
