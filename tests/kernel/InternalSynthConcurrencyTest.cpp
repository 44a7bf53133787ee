#include "kernel/InternalSynth.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/SineSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Tolvane;

// The main thread replaces the voice manager while the audio thread plays notes and renders:
// the old manager must only be freed once the renderer has let go of it.
TEST(InternalSynthConcurrencyTest, ManagerIsReplacedWhileTheAudioThreadRenders)
{
    V3Test::SineSynth synth(nullptr, nullptr, "sine", 8);
    synth.recreateVoiceManager();
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badBlocks{0};

    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* out[2] = {left.data(), right.data()};
        int key = 40;
        while (!done.load())
        {
            synth.noteOn(0, static_cast<std::uint8_t>(key), 100);
            synth.render(nullptr, out, 0, 32);
            synth.noteOff(0, static_cast<std::uint8_t>(key), 0);
            synth.render(nullptr, out, 32, 32);
            for (int k = 0; k < 64; ++k)
                if (!std::isfinite(left[k]) || !std::isfinite(right[k]) || std::fabs(left[k]) > 8.0f
                    || std::fabs(right[k]) > 8.0f)
                {
                    badBlocks.fetch_add(1);
                    break;
                }
            key = key == 80 ? 40 : key + 1;
            blocks.fetch_add(1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        synth.recreateVoiceManager();
        if (i % 50 == 0)
            synth.deleteVoiceManager();
    }
    const bool rendered = V3Test::waitUntil([&] { return blocks.load() >= 100; });
    done = true;
    audio.join();
    ASSERT_TRUE(rendered) << "the audio thread rendered " << blocks.load() << " blocks";
    EXPECT_EQ(badBlocks.load(), 0) << "blocks with a sample not finite or beyond eight full voices";

    auto manager = synth.readVoiceManager();
    ASSERT_TRUE(manager);
    EXPECT_LE(manager->getNumActiveVoices(), 8);
}
