#include "kernel/InternalSynth.h"
#include "tests/support/SineSynth.h"

#include <gtest/gtest.h>

#include <atomic>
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
    while (blocks.load() < 100)
        std::this_thread::yield();
    done = true;
    audio.join();

    auto manager = synth.readVoiceManager();
    ASSERT_TRUE(manager);
    EXPECT_LE(manager->getNumActiveVoices(), 8);
}
