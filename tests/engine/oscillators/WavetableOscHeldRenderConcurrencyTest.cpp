#include "WavetableLayerRig.h"
#include "WavetableOscTestSupport.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// The main thread publishes frame lists (each freeing the one it replaces) while the audio
// thread renders a held chord through its layer's plan in one-frame and short blocks: a held
// span reads only a list it holds under the reader count (checked by the sanitizers), and the
// chord keeps sounding across every swap.
TEST(WavetableOscHeldRenderConcurrency, ListsSwapWhileHeldSpansPlay)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    V3Test::WavetableRig rig(0, 0);
    const auto a = V3Test::makeMorphWavetable(16, 512);
    const auto b = V3Test::makeFrames([](int f, double t) { return 0.5 * std::sin(2.0 * V3Test::testPi * (t + f / 32.0)); });
    for (const std::uint8_t key : {60, 64, 67, 71})
        rig.midi(0x90, key, 100);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> heldBlocks{0};
    std::atomic<int> loudBlocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(16), right(16);
        float* outputs[2] = {left.data(), right.data()};
        int n = 0;
        while (!stop.load(std::memory_order_acquire) || n < 2000)
        {
            const int frames = n % 4 == 0 ? 16 : 1;
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            rig.road->processBlock(nullptr, nullptr, outputs, frames);
            if (rig.processor->hasHeldSpanPlan())
                heldBlocks.fetch_add(1, std::memory_order_relaxed);
            float peak = 0.0f;
            for (int i = 0; i < frames; ++i)
            {
                if (!std::isfinite(left[static_cast<std::size_t>(i)]) || !std::isfinite(right[static_cast<std::size_t>(i)]))
                    finite = false;
                peak = std::max(peak, std::fabs(left[static_cast<std::size_t>(i)]));
            }
            if (peak > 0.001f)
                loudBlocks.fetch_add(1, std::memory_order_relaxed);
            blocks.store(++n, std::memory_order_release);
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        rig.swapList(i % 2 == 0 ? b : a);
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(heldBlocks.load(), blocks.load() / 2);
    EXPECT_GT(loudBlocks.load(), blocks.load() / 2);
    EXPECT_EQ(alerts.count(), 0u);
}
