#include "platform/os/MainThreadTimer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tolvane::Platform;

namespace
{
class FakeTimer final : public MainThreadTimer
{
public:
    explicit FakeTimer(std::function<void()> f) : fire(std::move(f)) {}
    void start(unsigned ms) override { period = ms; }
    void stop() override { period = 0; }
    bool isRunning() const override { return period != 0; }
    unsigned getPeriodMs() const override { return period; }
    std::function<void()> fire;
    unsigned period = 0;
};
} // namespace

TEST(MainThreadTimer, WithoutABackendTimersRecordStartAndStopButNeverFire)
{
    int fired = 0;
    auto timer = createMainThreadTimer([&] { ++fired; });
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isRunning());
    timer->start(20);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->getPeriodMs(), 20u);
    const auto before = MainThreadTimer::Clock::now();
    EXPECT_GE(timer->now(), before);
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(fired, 0);
}

TEST(MainThreadTimer, AnInstalledBackendBuildsEveryTimerUntilItIsRemoved)
{
    FakeTimer* made = nullptr;
    auto previous = setMainThreadTimerFactory([&](std::function<void()> onFire) {
        auto t = std::make_unique<FakeTimer>(std::move(onFire));
        made = t.get();
        return std::unique_ptr<MainThreadTimer>(std::move(t));
    });
    EXPECT_FALSE(previous);

    int fired = 0;
    auto timer = createMainThreadTimer([&] { ++fired; });
    ASSERT_EQ(timer.get(), made);
    made->fire();
    EXPECT_EQ(fired, 1);

    EXPECT_TRUE(setMainThreadTimerFactory({}));
    made = nullptr;
    auto plain = createMainThreadTimer([] {});
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(plain, nullptr);
}
