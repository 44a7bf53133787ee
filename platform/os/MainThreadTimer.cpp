#include "platform/os/MainThreadTimer.h"

#include <mutex>
#include <utility>

namespace Tolvane::Platform
{
namespace
{
/** Records start and stop but never fires: whoever owns the main loop ticks by hand. */
class InertTimer final : public MainThreadTimer
{
public:
    void start(unsigned periodMs) override
    {
        period = periodMs;
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    unsigned getPeriodMs() const override { return period; }

private:
    unsigned period = 0;
    bool running = false;
};

std::mutex factoryMutex;

MainThreadTimerFactory& installedFactory()
{
    static MainThreadTimerFactory factory;
    return factory;
}
} // namespace

MainThreadTimerFactory setMainThreadTimerFactory(MainThreadTimerFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<MainThreadTimer> createMainThreadTimer(std::function<void()> onFire)
{
    MainThreadTimerFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        if (auto timer = factory(std::move(onFire)))
            return timer;
    return std::make_unique<InertTimer>();
}
} // namespace Tolvane::Platform
