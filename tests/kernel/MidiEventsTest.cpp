#include "kernel/MidiEvents.h"
#include "kernel/MidiEventsAggregator.h"
#include "kernel/MidiEventsGenerator.h"
#include "kernel/MidiEventsProcessor.h"
#include "kernel/MidiEventsScheduler.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Tolvane;

namespace
{
/** Records every receiver call as text. */
struct RecordingProcessor : MidiEventsProcessor
{
    std::vector<std::string> calls;
    void add(std::string text) { calls.push_back(std::move(text)); }
    static std::string f(float v) { return std::to_string(v); }

    void noteOn(std::uint8_t c, std::uint8_t k, std::uint8_t v) noexcept override { add("on " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v)); }
    void noteOff(std::uint8_t c, std::uint8_t k, std::uint8_t v) noexcept override { add("off " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v)); }
    void allNotesOff(int c) noexcept override { add("allOff " + std::to_string(c)); }
    void programChange(std::uint8_t c, std::uint8_t p) noexcept override { add("program " + std::to_string(c) + " " + std::to_string(p)); }
    void modWheel(std::uint8_t c, float v) noexcept override { add("wheel " + std::to_string(c) + " " + f(v)); }
    void sustain(std::uint8_t c, bool d) noexcept override { add(std::string("sustain ") + std::to_string(c) + (d ? " down" : " up")); }
    void volume(std::uint8_t c, float v) noexcept override { add("volume " + std::to_string(c) + " " + f(v)); }
    void pan(std::uint8_t c, float v) noexcept override { add("pan " + std::to_string(c) + " " + f(v)); }
    void pitchBend(std::uint8_t c, float v) noexcept override { bends.push_back(v); add("bend " + std::to_string(c)); }
    void polyPressure(std::uint8_t c, std::uint8_t k, std::uint8_t p) noexcept override { add("poly " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(p)); }
    void channelPressure(std::uint8_t c, std::uint8_t p) noexcept override { add("pressure " + std::to_string(c) + " " + std::to_string(p)); }
    std::vector<float> bends;
};

std::vector<std::string> decode(std::uint8_t s, std::uint8_t d1, std::uint8_t d2)
{
    RecordingProcessor p;
    const std::uint8_t bytes[3] = {s, d1, d2};
    p.processMidiMessage(bytes);
    return p.calls;
}

using Calls = std::vector<std::string>;
} // namespace

TEST(MidiEventsProcessorTest, DecodesChannelMessages)
{
    struct Case
    {
        std::uint8_t s, d1, d2;
        Calls expected;
    };
    const Case cases[] = {
        {0x93, 60, 100, {"on 3 60 100"}},
        {0x93, 60, 0, {"off 3 60 0"}}, // velocity 0 is a note-off
        {0x8F, 61, 40, {"off 15 61 40"}},
        {0x90, 0xBC, 0xE4, {"on 0 60 100"}}, // data bytes masked to 7 bits
        {0xA1, 5, 6, {"poly 1 5 6"}},
        {0xC2, 7, 99, {"program 2 7"}},
        {0xD4, 8, 99, {"pressure 4 8"}},
        {0xB0, 1, 127, {"wheel 0 " + RecordingProcessor::f(1.0f)}},
        {0xB0, 7, 0, {"volume 0 " + RecordingProcessor::f(0.0f)}},
        {0xB0, 10, 127, {"pan 0 " + RecordingProcessor::f(1.0f)}},
        {0xB5, 64, 63, {"sustain 5 up"}},
        {0xB5, 64, 64, {"sustain 5 down"}},
        {0xB2, 120, 0, {"allOff 2"}},
        {0xB2, 123, 0, {"allOff 2"}},
        {0xB2, 121, 0, {}},
        {0xB2, 11, 50, {}},
        {0x00, 60, 100, {}},
        {0x7F, 60, 100, {}},
        {0xF0, 60, 100, {}},
        {0xF8, 0, 0, {}},
        {0xFF, 60, 100, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.s, c.d1, c.d2), c.expected) << std::hex << int(c.s) << " " << std::dec << int(c.d1);
}

TEST(MidiEventsProcessorTest, PitchBendMapsFourteenBitsOntoZeroToOne)
{
    struct Case
    {
        int value;
        float expected;
    };
    const Case cases[] = {{0, 0.0f}, {8192, 0.5f}, {16383, 1.0f}, {8193, 8193.0f / 16383.0f}, {4096, 0.25f}};
    for (const auto& c : cases)
    {
        RecordingProcessor p;
        const std::uint8_t bytes[3] = {0xE2, static_cast<std::uint8_t>(c.value & 0x7F), static_cast<std::uint8_t>(c.value >> 7)};
        p.processMidiMessage(bytes);
        ASSERT_EQ(p.bends.size(), 1u);
        EXPECT_EQ(p.bends[0], c.expected) << c.value;
        EXPECT_EQ(p.calls[0], "bend 2");
    }
}

TEST(MidiEventsProcessorTest, PitchBendBitsSendBackTheWheelPositionsAndBoundTheRest)
{
    // Up to the centre both rules scale by 16384 and a position comes back as it was; above it
    // the value was divided by 16383, so a position sent back may stand one step higher.
    for (int bits = 0; bits <= 8192; ++bits)
        ASSERT_EQ(MidiEventsProcessor::pitchBendBits(MidiEventsProcessor::pitchBendValue(bits)), bits);
    for (int bits = 8193; bits <= 16383; ++bits)
    {
        const int back = MidiEventsProcessor::pitchBendBits(MidiEventsProcessor::pitchBendValue(bits));
        ASSERT_TRUE(back == bits || back == bits + 1) << bits << " came back as " << back;
    }
    EXPECT_EQ(MidiEventsProcessor::pitchBendBits(MidiEventsProcessor::pitchBendValue(16376)), 16377);
    struct Case
    {
        float bend;
        int bits;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.25f, 4096}, {2.0f, 16383}, {inf, 16383}, {-0.5f, 0}, {-inf, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(MidiEventsProcessor::pitchBendBits(c.bend), c.bits) << c.bend;
}

TEST(MidiEventsTest, MakeVstMidiEventFillsTheKernelRecord)
{
    VstMidiEvent e;
    e.noteLength = 7;
    e.detune = 3;
    makeVstMidiEvent(e, 0x91, 60, 100, 9, 17);
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.byteSize, 32);
    EXPECT_EQ(e.deltaFrames, 17);
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.noteLength, 0);
    EXPECT_EQ(e.detune, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.midiData[0]), 0x91);
    EXPECT_EQ(e.midiData[3], 9);

    const std::uint8_t bytes[4] = {0xB0, 64, 127, 0};
    makeVstMidiEvent(e, bytes);
    EXPECT_EQ(e.deltaFrames, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.midiData[0]), 0xB0);
    EXPECT_EQ(e.midiData[2], 127);
}

TEST(MidiEventsTest, ControllerNames)
{
    EXPECT_EQ(getMidiControllerName(1), "1 - Mod Wheel");
    EXPECT_EQ(getMidiControllerName(64), "64 - Sustain");
    EXPECT_EQ(getMidiControllerName(97), "97 - Data-");
    EXPECT_EQ(getMidiControllerName(3), "");
    EXPECT_EQ(getMidiControllerName(-1), "");
    EXPECT_EQ(getMidiControllerName(128), "");
}

namespace
{
/** A host-style block of events built from (time, tag) pairs; the tag goes into data 1. */
struct Block
{
    std::vector<VstMidiEvent> records;
    VstEventsPtr block;
    explicit Block(std::vector<std::pair<int, int>> events)
    {
        records.resize(events.size());
        block = allocateVstEvents(static_cast<int>(events.size()));
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            makeVstMidiEvent(records[i], 0x90, static_cast<std::uint8_t>(events[i].second), 1, 0, events[i].first);
            block->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        block->numEvents = static_cast<VstInt32>(events.size());
    }
};

std::vector<int> drainTags(IMidiEventsSource& source)
{
    std::vector<int> tags;
    while (VstEvent* e = source.next())
        tags.push_back(reinterpret_cast<VstMidiEvent*>(e)->midiData[1]);
    return tags;
}
} // namespace

TEST(MidiEventsAggregatorTest, MergesInTimeOrderAndLaterSourcesWinTies)
{
    Block host({{0, 1}, {5, 2}, {5, 3}, {9, 4}});
    Block own({{5, 11}, {7, 12}});
    Block toHost({{5, 21}, {5, 22}});
    MidiEventsAggregator aggregator(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(aggregator.addSource(), i);
    aggregator.setSource(0, host.block.get());
    aggregator.setSource(1, own.block.get());
    aggregator.setSource(2, toHost.block.get());

    EXPECT_EQ(aggregator.getNumEvents(), 8);
    aggregator.rewind();
    EXPECT_EQ(drainTags(aggregator), (std::vector<int>{1, 21, 22, 11, 2, 3, 12, 4}));
    EXPECT_EQ(aggregator.next(), nullptr);
    aggregator.rewind();
    EXPECT_EQ(drainTags(aggregator).size(), 8u);

    aggregator.clearSource(0);
    aggregator.rewind();
    EXPECT_EQ(drainTags(aggregator), (std::vector<int>{21, 22, 11, 12}));
    EXPECT_EQ(aggregator.addSource(), -1);
}

TEST(MidiEventsAggregatorTest, NeverDeliversEventsBeyondOneBillionFrames)
{
    Block host({{3, 1}, {1000000000, 2}, {1000000001, 3}});
    MidiEventsAggregator aggregator(1);
    aggregator.addSource();
    aggregator.setSource(0, host.block.get());
    aggregator.rewind();
    EXPECT_EQ(drainTags(aggregator), (std::vector<int>{1, 2}));
}

TEST(MidiEventsGeneratorTest, DeliversEachBlocksEventsAfterTheNextSwap)
{
    MidiEventsGenerator generator(4);
    EXPECT_EQ(generator.swapBuffers()->numEvents, 0);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(generator.addMidiEvent(0x90, static_cast<std::uint8_t>(i), 100, 0, i));
    EXPECT_FALSE(generator.addMidiEvent(0x90, 99, 100, 0, 0)); // block full until the swap

    VstEvents* first = generator.swapBuffers();
    ASSERT_EQ(first->numEvents, 4);
    EXPECT_TRUE(generator.addMidiEvent(0x80, 50, 0, 0, 3)); // goes to the next block

    MidiEventsAggregator aggregator(1);
    aggregator.addSource();
    aggregator.setSource(0, first);
    aggregator.rewind();
    EXPECT_EQ(drainTags(aggregator), (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i)
    {
        const auto* e = reinterpret_cast<VstMidiEvent*>(first->events[i]);
        EXPECT_EQ(e->type, 1);
        EXPECT_EQ(e->deltaFrames, i);
    }

    VstEvents* second = generator.swapBuffers();
    ASSERT_EQ(second->numEvents, 1);
    EXPECT_EQ(reinterpret_cast<VstMidiEvent*>(second->events[0])->midiData[1], 50);
    // The records handed out for reading belong to the other half of the pool.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(second->events[0], first->events[i]);
    EXPECT_EQ(generator.swapBuffers()->numEvents, 0);
}

TEST(MidiEventsGeneratorTest, WritesDuringReadingNeverTouchTheBlockBeingRead)
{
    MidiEventsGenerator generator(2);
    generator.addMidiEvent(0x90, 1, 1, 0, 0);
    generator.addMidiEvent(0x90, 2, 1, 0, 0);
    VstEvents* reading = generator.swapBuffers();
    // The writer fills the other half completely while the block is read.
    generator.addMidiEvent(0x90, 3, 1, 0, 0);
    generator.addMidiEvent(0x90, 4, 1, 0, 0);
    EXPECT_FALSE(generator.addMidiEvent(0x90, 5, 1, 0, 0));
    EXPECT_EQ(reinterpret_cast<VstMidiEvent*>(reading->events[0])->midiData[1], 1);
    EXPECT_EQ(reinterpret_cast<VstMidiEvent*>(reading->events[1])->midiData[1], 2);
}

TEST(MidiEventsSchedulerTest, KeepsEventsSortedAndScheduledOrderAtEqualTimes)
{
    MidiEventsScheduler scheduler(64);
    EXPECT_EQ(scheduler.getCapacity(), 64);
    EXPECT_FALSE(scheduler.hasEvents());
    const std::pair<int, int> input[] = {{10, 1}, {5, 2}, {10, 3}, {0, 4}, {5, 5}, {20, 6}, {5, 7}};
    for (const auto& [time, tag] : input)
        ASSERT_TRUE(scheduler.addMidiEvent(0x90, static_cast<std::uint8_t>(tag), 1, 0, time));

    std::vector<std::pair<int, int>> out;
    VstMidiEvent* e = nullptr;
    while (scheduler.peekEvent(&e))
    {
        EXPECT_EQ(e->flags, 1);
        out.emplace_back(e->deltaFrames, e->midiData[1]);
        scheduler.popEvent();
    }
    EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{0, 4}, {5, 2}, {5, 5}, {5, 7}, {10, 1}, {10, 3}, {20, 6}}));
    scheduler.popEvent(); // empty: nothing happens
    EXPECT_FALSE(scheduler.peekEvent(&e));
}

TEST(MidiEventsSchedulerTest, RefusesThe65thEventAndWrapsAroundTheRing)
{
    MidiEventsScheduler scheduler(64);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(scheduler.addMidiEvent(0x90, 1, 1, 0, 100 - i));
    EXPECT_FALSE(scheduler.addMidiEvent(0x90, 1, 1, 0, 0));
    for (int i = 0; i < 40; ++i)
        scheduler.popEvent();
    // The head has moved: inserts now wrap past the end of the storage.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(scheduler.addMidiEvent(0x90, 2, 1, 0, (i * 37) % 100));
    int previous = -1;
    VstMidiEvent* e = nullptr;
    int n = 0;
    while (scheduler.peekEvent(&e))
    {
        EXPECT_LE(previous, e->deltaFrames);
        previous = e->deltaFrames;
        scheduler.popEvent();
        ++n;
    }
    EXPECT_EQ(n, 64);
    EXPECT_EQ(MidiEventsScheduler(100).getCapacity(), 128);
}

TEST(MidiEventsSchedulerTest, AdvanceTimeNeverGoesNegative)
{
    MidiEventsScheduler scheduler(8);
    scheduler.addMidiEvent(0x90, 1, 1, 0, 3);
    scheduler.addMidiEvent(0x90, 2, 1, 0, 64);
    scheduler.addMidiEvent(0x90, 3, 1, 0, 200);
    scheduler.advanceTime(64);
    std::vector<int> times;
    VstMidiEvent* e = nullptr;
    while (scheduler.peekEvent(&e))
    {
        times.push_back(e->deltaFrames);
        scheduler.popEvent();
    }
    EXPECT_EQ(times, (std::vector<int>{0, 0, 136}));
}
