#include "engine/oscillators/WavetableOscVoice.h"

#include "WavetableOscTestSupport.h"
#include "engine/oscillators/WavetableLoader.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Znt::Osc;
using V3Test::makeFrames;

// The main thread loads and swaps wavetables while the audio thread plays a note from them:
// the old frame list must outlive every block that reads it (checked by the sanitizers), and
// the note keeps sounding across every swap.
TEST(WavetableOscConcurrencyTest, WavetablesSwapWhileANotePlays)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.writeMain("a.wav", V3Test::wavBytes(V3Test::makeMorphWavetable(16, 512)));
    pack.writeMain("b.wav", V3Test::wavBytes(makeFrames([](int f, double t) {
                       return 0.5 * std::sin(2.0 * V3Test::testPi * (t + f / 32.0));
                   })));
    pack.install();
    auto osc = V3Test::makeOsc();
    osc->setWavetable("a.wav", false);
    auto* voice = static_cast<WavetableOsc::Voice*>(osc->noteOn(60, 100, 0, nullptr));
    ASSERT_NE(voice, nullptr);
    const auto data = makeFrames([](int, double t) { return t < 0.5 ? 0.5 : -0.5; });
    const auto cut = osc->getSamplePlayerSettings().getCutSettings();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> loudBlocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        V3Test::StereoBuffer buffer(64);
        float** outputs = buffer.get();
        int n = 0;
        while (!stop.load(std::memory_order_acquire) || n < 200)
        {
            buffer.clear();
            // Frame changes keep the cross-fade path (and the incoming player) busy too.
            if (n % 5 == 0)
                voice->selectFrame((n / 5) % 16);
            voice->render(nullptr, outputs, 0, 64);
            float peak = 0.0f;
            for (const float v : buffer.left)
            {
                if (!std::isfinite(v))
                    finite = false;
                peak = std::max(peak, std::fabs(v));
            }
            if (peak > 0.01f)
                loudBlocks.fetch_add(1, std::memory_order_relaxed);
            blocks.store(++n, std::memory_order_release);
        }
    });

    for (int i = 0; i < 30; ++i)
    {
        // A → B → A: with nobody else holding it, each file is loaded again and the list it
        // replaces is freed.
        osc->setWavetable(i % 2 == 0 ? "b.wav" : "a.wav", false);
        osc->swapWavetables(WavetableLoader::buildWavetableFrames(data, cut));
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(loudBlocks.load(), blocks.load() / 2);
    EXPECT_EQ(alerts.count(), 0u);
}
