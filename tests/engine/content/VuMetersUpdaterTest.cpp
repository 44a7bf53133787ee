#include "engine/content/VuMetersUpdater.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using Tolvane::VuMetersUpdater;
using namespace std::chrono_literals;

namespace
{
/** A meter that logs its updates and may run an action inside one. */
struct Meter : VuMetersUpdater::Client
{
    Meter(std::string name_, std::vector<std::string>& log_) : name(std::move(name_)), log(log_) {}
    void updateVuMeter() override
    {
        log.push_back(name);
        // A copy: the action may destroy this meter.
        if (auto action = onUpdate)
            action();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onUpdate;
};

struct VuMetersUpdaterTest : ::testing::Test
{
    V3Test::ManualTimer timer; // before the reset: the updater's timer must die before the pump
    V3Test::SingletonReset reset;
    std::vector<std::string> log;
};

TEST_F(VuMetersUpdaterTest, BuiltByTheFirstMeterOnly)
{
    EXPECT_EQ(VuMetersUpdater::getInstance(true), nullptr);
    VuMetersUpdater::applyFramesPerSecond(0);
    VuMetersUpdater::applyFramesPerSecond(-25);
    EXPECT_EQ(VuMetersUpdater::getInstance(true), nullptr) << "no meters and no rate: no updater";

    Meter a("a", log);
    auto* updater = VuMetersUpdater::getInstance(true);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->getTimerPeriod(), 33u);
    EXPECT_EQ(timer.advance(100ms), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "a"}));
}

TEST_F(VuMetersUpdaterTest, FramesPerSecondSetsThePeriod)
{
    const struct
    {
        std::int64_t fps;
        unsigned period;
    } cases[] = {{25, 40}, {30, 33}, {3000, 1}, {0, 1}, {-5, 1}};
    for (const auto& c : cases)
    {
        VuMetersUpdater::applyFramesPerSecond(c.fps);
        ASSERT_NE(VuMetersUpdater::getInstance(true), nullptr) << c.fps;
        EXPECT_EQ(VuMetersUpdater::getInstance(true)->getTimerPeriod(), c.period) << c.fps;
    }
    Meter a("a", log);
    VuMetersUpdater::applyFramesPerSecond(25);
    timer.advance(200ms);
    EXPECT_EQ(log.size(), 5u) << "every 40 ms";
}

TEST_F(VuMetersUpdaterTest, DestroyedMeterIsNotUpdated)
{
    auto first = std::make_unique<Meter>("first", log);
    Meter second("second", log);
    first.reset();
    timer.advance(33ms);
    EXPECT_EQ(log, (std::vector<std::string>{"second"}));
    EXPECT_EQ(VuMetersUpdater::getInstance(true)->getNumClients(), 1u);
}

// Meters come and go while editor views are rebuilt, which can happen inside an update.
TEST_F(VuMetersUpdaterTest, ListChangesDuringATick)
{
    auto a = std::make_unique<Meter>("a", log);
    auto b = std::make_unique<Meter>("b", log);
    auto c = std::make_unique<Meter>("c", log);
    std::unique_ptr<Meter> added;
    a->onUpdate = [&] {
        c.reset();     // a later meter destroyed: not called afterwards
        if (!added)
            added = std::make_unique<Meter>("added", log); // waits for the next tick
    };
    b->onUpdate = [&] { b.reset(); }; // a meter destroying itself
    timer.advance(33ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    log.clear();
    timer.advance(33ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "added"}));
    EXPECT_EQ(VuMetersUpdater::getInstance(true)->getNumClients(), 2u);
}

TEST_F(VuMetersUpdaterTest, UpdaterDestroyedDuringATick)
{
    Meter a("a", log);
    Meter b("b", log);
    a.onUpdate = [] { V3Test::releaseAllSingletons(); };
    timer.advance(33ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"})) << "the running tick finishes its walk";
    EXPECT_EQ(VuMetersUpdater::getInstance(true), nullptr);
    EXPECT_EQ(timer.advance(100ms), 0u) << "its timer is gone";
}
} // namespace
