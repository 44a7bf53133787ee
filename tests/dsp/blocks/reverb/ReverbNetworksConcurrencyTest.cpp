// Setters on a control thread against processing on the audio thread: a change is applied only
// as a whole set written by one setter call, never half-written, and the output stays finite.

#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/RoomTypes.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace Olvex::J5M;

namespace
{
// True when the applied gains of the left line are exactly one room type's left row (or all 0).
bool isWholeType(const ReflectionTapLine& line)
{
    bool allZero = true;
    for (float g : line.gain)
        allZero &= g == 0.0f;
    if (allZero)
        return true;
    for (const StereoRoomType& t : stereoRoomTypes)
    {
        bool same = true;
        for (int k = 0; k < 8; ++k)
            same &= t.gain[0][k] == line.gain[k];
        if (same)
            return true;
    }
    return false;
}
} // namespace

TEST(ReverbNetworksConcurrency, EarlyReflectionSettersAgainstProcessApplyWholeTapSets)
{
    auto er = std::make_unique<StereoEarlyReflections>();
    er->setSampleRate(false, 48000.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> setterCalls{0};
    std::thread control([&] {
        int i = 0;
        while (!stop.load(std::memory_order_acquire))
        {
            er->setType(1 + i % 15);
            er->setPreDelay(static_cast<float>(i % 7) / 7.0f);
            er->setLength(static_cast<float>(i % 5) / 4.0f);
            ++i;
            setterCalls.store(i, std::memory_order_relaxed);
        }
    });
    constexpr int n = 128;
    std::vector<float> l(n), r(n), rl(n), rr(n);
    int applications = 0;
    std::int32_t lastApplied = er->changeFade.applied.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int block = 0; block < 4000 && std::chrono::steady_clock::now() < deadline; ++block)
    {
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = (i == 0) ? 1.0f : 0.0f;
        er->process(l.data(), r.data(), rl.data(), rr.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(rl[i]) && std::fabs(rl[i]) < 20.0f) << "block " << block;
        ASSERT_TRUE(isWholeType(er->left)) << "half-written tap set applied at block " << block;
        for (const std::int32_t p : er->left.tapPosition)
            ASSERT_TRUE(p >= 0 && p <= er->left.maxIndex);
        if (const std::int32_t a = er->changeFade.applied.load(); a != lastApplied)
        {
            ++applications;
            lastApplied = a;
        }
    }
    stop.store(true, std::memory_order_release);
    control.join();
    // A setter thread that never pauses can keep every copy stale; once it stops, the pending
    // set must land within a bounded number of blocks.
    for (int block = 0; block < 1000 && applications == 0; ++block)
    {
        er->process(l.data(), r.data(), rl.data(), rr.data(), n);
        if (er->changeFade.applied.load() != lastApplied)
            ++applications;
    }
    EXPECT_GT(setterCalls.load(), 0);
    EXPECT_GT(applications, 0) << "the silent point was reached and applied";
}

TEST(ReverbNetworksConcurrency, TankSizeSettersAgainstProcessStayBounded)
{
    auto tank = std::make_unique<ReverbTank>();
    tank->setSampleRate(44100.0f);
    std::atomic<bool> stop{false};
    std::thread control([&] {
        int i = 0;
        while (!stop.load(std::memory_order_acquire))
        {
            tank->setSize(static_cast<float>(i % 11) / 10.0f + (i % 3 == 0 ? 5.0f : 0.0f));
            tank->setDensity(static_cast<float>(i % 9) / 8.0f);
            ++i;
        }
    });
    constexpr int n = 256;
    std::vector<float> l(n), r(n);
    for (int block = 0; block < 1500; ++block)
    {
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = (i % 64 == 0) ? 0.5f : 0.0f;
        tank->process(l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::fabs(l[i]) < 100.0f) << "block " << block;
        ASSERT_LE(tank->size, 1.0f);
        for (const auto& line : tank->line)
            for (const std::int32_t d : line.delay)
                ASSERT_TRUE(d >= 1 && d <= line.maxIndex);
    }
    stop.store(true, std::memory_order_release);
    control.join();
}
