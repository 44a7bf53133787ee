#include "kernel/InternalSynth.h"
#include "kernel/MidiEventsAggregator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SineSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tolvane;
using V3Test::SineSynth;

namespace
{
/** A host block of MIDI messages: (time, status, data1, data2). */
struct Events
{
    std::vector<VstMidiEvent> records;
    VstEventsPtr block;
    MidiEventsAggregator source{1};
    explicit Events(const std::vector<std::array<int, 4>>& messages)
    {
        records.resize(messages.size());
        block = allocateVstEvents(static_cast<int>(messages.size()));
        for (std::size_t i = 0; i < messages.size(); ++i)
        {
            const auto& m = messages[i];
            makeVstMidiEvent(records[i], static_cast<std::uint8_t>(m[1]), static_cast<std::uint8_t>(m[2]),
                             static_cast<std::uint8_t>(m[3]), 0, m[0]);
            block->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        block->numEvents = static_cast<VstInt32>(messages.size());
        source.addSource();
        source.setSource(0, block.get());
    }
};

struct Stereo
{
    std::vector<float> left, right;
    float* channels[2];
    explicit Stereo(int frames, float fill = 0.0f)
        : left(static_cast<std::size_t>(frames), fill), right(static_cast<std::size_t>(frames), fill), channels{left.data(), right.data()}
    {
    }
    [[nodiscard]] float peak(int from, int to) const
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::fabs(left[static_cast<std::size_t>(i)]));
        return p;
    }
};

int activeVoices(SineSynth& synth)
{
    auto manager = synth.readVoiceManager();
    return manager ? manager->getNumActiveVoices() : -1;
}
} // namespace

TEST(InternalSynthTest, MidiPlaysVoicesFromTheEventTimeOn)
{
    SineSynth synth(nullptr, nullptr, "sine");
    synth.recreateVoiceManager();
    Events events({{100, 0x90, 69, 127}, {300, 0x80, 69, 0}});
    Stereo out(512, 9.0f);
    synth.processEventsAndRender(&events.source, nullptr, out.channels, 512);

    EXPECT_EQ(out.peak(0, 100), 0.0f);
    EXPECT_GT(out.peak(100, 300), 0.2f);
    EXPECT_EQ(out.left, out.right); // the mono voice is copied to both channels
    EXPECT_EQ(out.peak(300 + 64, 512), 0.0f); // faded out over 64 samples and released
    EXPECT_EQ(activeVoices(synth), 0);
}

TEST(InternalSynthTest, ReceiversReachTheVoiceManager)
{
    SineSynth synth(nullptr, nullptr, "sine");
    synth.recreateVoiceManager();
    Events events({{0, 0xB0, 64, 127}, {0, 0x90, 60, 100}, {0, 0x90, 62, 100}, {1, 0x80, 60, 0}, {2, 0xE0, 0, 64}});
    Stereo out(8);
    synth.processEventsAndRender(&events.source, nullptr, out.channels, 8);
    {
        auto manager = synth.readVoiceManager();
        ASSERT_EQ(manager->getNumActiveVoices(), 2);
        EXPECT_TRUE(manager->isSustained(0));
        IVoice* held = manager->getVoice(0)->getKey() == 60 ? manager->getVoice(0) : manager->getVoice(1);
        EXPECT_EQ(held->getPendingReleaseVelocity(), 1);
    }
    synth.allNotesOff(0);
    Stereo more(128);
    synth.render(nullptr, more.channels, 0, 128);
    EXPECT_EQ(activeVoices(synth), 0);

    // The voice-provider side: a started voice records its parent; noteOffVoice ends it.
    V3Test::SineVoice parent(&synth);
    IVoice* voice = synth.noteOn(64, 90, 3, &parent);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getParentVoice(), &parent);
    synth.noteOffVoice(voice);
    EXPECT_FALSE(voice->getGate());
    voice->detachFromOwner();
    EXPECT_NE(synth.popFreeVoice(), nullptr);
}

TEST(InternalSynthTest, WithoutVoiceManagerNothingPlaysAndRenderClears)
{
    SineSynth synth(nullptr, nullptr, "sine");
    EXPECT_EQ(synth.noteOn(60, 100, 0, nullptr), nullptr);
    EXPECT_EQ(synth.popFreeVoice(), nullptr);
    Events events({{0, 0x90, 60, 100}});
    Stereo out(16, 5.0f);
    synth.processEventsAndRender(&events.source, nullptr, out.channels, 16);
    EXPECT_EQ(out.peak(0, 16), 0.0f);
    EXPECT_EQ(out.right, std::vector<float>(16, 0.0f));

    Stereo adding(16, 5.0f);
    synth.renderAdding(nullptr, adding.channels, 0, 16);
    EXPECT_EQ(adding.left, std::vector<float>(16, 5.0f));
}

TEST(InternalSynthTest, SteadyStateBlocksWith256EventsDoNotAllocate)
{
    SineSynth synth(nullptr, nullptr, "sine", 64);
    synth.recreateVoiceManager();
    std::vector<std::array<int, 4>> messages;
    for (int i = 0; i < 128; ++i)
    {
        messages.push_back({i * 4, 0x90, 40 + i % 48, 100});
        messages.push_back({i * 4 + 2, 0x80, 40 + i % 48, 0});
    }
    Events events(messages);
    Stereo out(512);
    synth.processEventsAndRender(&events.source, nullptr, out.channels, 512);

    V3Test::AllocationCounter allocations;
    for (int block = 0; block < 20; ++block)
        synth.processEventsAndRender(&events.source, nullptr, out.channels, 512);
    EXPECT_EQ(allocations.count(), 0u);
}
