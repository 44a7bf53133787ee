#include "tests/engine/instrument/LayerTestKinds.h"

#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace LayerTest;

// The audio thread renders host blocks and plays notes while the main thread changes what the
// road reads across threads: the primary state, preset loads, tick requests, layer and
// instrument parameters, and bend settings. The audio thread must not allocate meanwhile.
TEST(InstrumentProcessingConcurrencyTest, RenderingWhileTheMainThreadChangesState)
{
    Fixture f;
    f.addDc();
    Znt::InstrumentAudioProcessor road(*f.instrument);
    Znt::LayerAudioRegistry registry;
    registry.add(*f.layer, &road.getPitchBendSettings(), 16);
    road.setLayerResolver(&Znt::LayerAudioRegistry::resolve, &registry);
    Znt::InstrumentProcessingSettings settings;
    settings.savePresetsAsParameters = true;
    settings.silentDelayMsAfterPresetChanges = 1;
    road.start(settings, 44100.0f);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> audioAllocations{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        Out out(256);
        V3Test::AllocationCounter counter;
        int key = 0;
        while (!stop.load())
        {
            const std::uint8_t on[4] = {0x90, static_cast<std::uint8_t>(40 + key % 30), 100, 0};
            const std::uint8_t off[4] = {0x80, static_cast<std::uint8_t>(40 + (key + 7) % 30), 0, 0};
            road.processMidiMessage(on);
            road.processMidiMessage(off);
            ++key;
            out.clear();
            road.processBlock(nullptr, nullptr, out.channels(), 256);
            blocks.fetch_add(1);
        }
        audioAllocations.store(counter.count());
    });

    for (int i = 0; blocks.load() < 2000 && i < 200000; ++i)
    {
        road.setPrimary(i % 50 != 0);
        if (i % 7 == 0)
            road.notePresetLoaded();
        if (i % 5 == 0)
            road.requestTick();
        f.layer->setParameterValue(Znt::ZntLayer::kLevel, static_cast<float>(i % 10) * 0.1f);
        f.layer->setParameterValue(Znt::ZntLayer::kPan, static_cast<float>(i % 3) * 0.5f);
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 1);
    EXPECT_EQ(audioAllocations.load(), 0u);
}
