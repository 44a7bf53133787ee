#include "dsp/synths/midi/Arp.h"

#include "dsp/core/J5Random.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/RecordingMidiHandler.h"

#include <gtest/gtest.h>

#include <vector>

namespace arpTest
{
using Olvex::J5M::Midi::Arp;
using J5Test::RecordingMidiHandler;

struct Rig
{
    RecordingMidiHandler h;
    Arp arp{&h};

    explicit Rig(int mode = 0, int range = 1)
    {
        arp.on = true;
        arp.mode = mode;
        arp.octaveRange = range;
        arp.stepFrames = 1000;
        arp.gate = 0.5f;
    }
    void run(std::int64_t frames, std::int64_t block = 512)
    {
        for (std::int64_t done = 0; done < frames; done += block)
        {
            arp.process(block);
            h.blockStart += block;
        }
    }
};

TEST(Arp, PlayOrderByMode)
{
    const struct
    {
        int mode, range, stride;
        std::vector<int> keys; // in the order pressed
        std::vector<int> expected;
        const char* what;
    } cases[] = {
        {0, 2, 1, {67, 60, 64}, {67, 60, 64, 79, 72, 76, 67}, "As Played, range 2"},
        {1, 2, 1, {67, 60, 64}, {60, 64, 67, 72, 76, 79, 60}, "Up, range 2"},
        {2, 1, 1, {60, 64, 67}, {67, 64, 60, 67, 64}, "Down"},
        {3, 1, 1, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}, "Up & Down turns once"},
        {4, 1, 1, {60, 64, 67}, {60, 64, 67, 67, 64, 60, 60, 64}, "Up & Down Repeat repeats the turns"},
        {5, 1, 1, {60, 64, 67}, {67, 64, 60, 64, 67, 64}, "Down & Up"},
        {3, 2, 1, {60}, {60, 72, 60, 72, 60}, "one key, Up & Down, range 2 alternates octaves"},
        {1, 1, 2, {60, 62, 64, 65}, {60, 64, 62, 65, 64}, "stride 2 jumps ahead and comes back"},
    };
    for (const auto& c : cases)
    {
        // As the engines do: keys held, then the arpeggiator switched on from its start position.
        Rig r(c.mode, c.range);
        r.arp.on = false;
        r.arp.stride = c.stride;
        for (int k : c.keys)
            r.arp.keyPressed(k, 100, 0);
        r.arp.on = true;
        r.arp.startPosition();
        r.run(static_cast<std::int64_t>(c.expected.size()) * 1000 + 500); // the first step comes at 1000
        auto played = r.h.notesOn();
        ASSERT_GE(played.size(), c.expected.size()) << c.what;
        played.resize(c.expected.size());
        EXPECT_EQ(played, c.expected) << c.what;
    }
}

TEST(Arp, EventFramesInsideBlocks)
{
    const struct
    {
        float swing;
        int pattern;
        std::vector<std::int64_t> ons, offs;
        const char* what;
    } cases[] = {
        {0.0f, 0, {0, 1000, 2000, 3000, 4000}, {500, 1500, 2500, 3500}, "a 4096-frame block"},
        {0.2f, 0, {0, 1200, 2000, 3200, 4000}, {600, 1600, 2600, 3600}, "swing 0.2: 1200/800, gate 600/400"},
        {0.0f, 2, {1000, 3000}, {1500, 3500}, "\"0101\": notes at steps 1 and 3"},
        {0.0f, 1, {0, 1000, 2000, 4000}, {500, 1500, 3000}, "\"112\": the third step is twice as long"},
    };
    for (const auto& c : cases)
    {
        Rig r;
        r.arp.swing = c.swing;
        r.arp.pattern = c.pattern;
        r.arp.keyPressed(60, 100, 0);
        r.arp.process(4096);
        auto ons = r.h.times(true), offs = r.h.times(false);
        EXPECT_EQ(ons, c.ons) << c.what;
        EXPECT_EQ(offs, c.offs) << c.what;
        for (const auto& e : r.h.events)
            EXPECT_LT(e.frame, 4096) << c.what;
    }
}

TEST(Arp, LastKeyReleasedEndsTheNoteAtTheNextBlock)
{
    Rig r;
    r.arp.keyPressed(60, 100, 0);
    r.arp.process(300); // the note sounds from frame 0
    r.arp.keyReleased(60);
    EXPECT_TRUE(r.arp.pendingNoteOff);
    EXPECT_EQ(r.h.times(false).size(), 0u);
    r.h.blockStart = 300;
    r.arp.process(300);
    ASSERT_EQ(r.h.times(false).size(), 1u);
    EXPECT_EQ(r.h.events.back().frame, 0); // the frame of the last event of the previous block
    EXPECT_EQ(r.arp.runningTime, 300);     // restarted at 0 when the list emptied
    r.arp.keyReleased(99);                 // not held: nothing
    EXPECT_EQ(r.h.events.size(), 2u);
}

TEST(Arp, LatchWindowsOfTwentyAndFortyMs)
{
    const std::int64_t window = 960; // 20 ms at 48 kHz
    Rig r;
    r.arp.setHold(true);
    auto press = [&](int key) {
        r.arp.dropReleasedLatched(window);
        r.arp.keyPressed(key, 100, 0);
        r.arp.latchWindow = 2 * window;
    };
    press(60);
    press(64);
    r.run(2048);
    for (int k : {60, 64})
        r.arp.keyReleased(k);
    EXPECT_EQ(r.arp.heldCount(), 2); // latched: the arpeggio keeps running
    r.h.events.clear();
    r.run(2048);
    EXPECT_FALSE(r.h.notesOn().empty());
    // A new chord more than 20 ms later replaces the latched one.
    press(67);
    EXPECT_EQ(r.arp.heldCount(), 1);
    EXPECT_EQ(r.arp.held(0).note, 67);
    // A key released within 40 ms of a press is removed, not latched.
    press(69);
    r.arp.keyReleased(69);
    EXPECT_EQ(r.arp.heldCount(), 1);
    r.run(2048);
    r.arp.keyReleased(67);
    EXPECT_EQ(r.arp.heldCount(), 1); // window over: latched
    r.arp.setHold(false);
    EXPECT_EQ(r.arp.heldCount(), 0);
    EXPECT_TRUE(r.arp.pendingNoteOff);
}

TEST(Arp, TransportSyncStartsOnTheNextBeat)
{
    Rig r;
    r.arp.transportSync = true;
    r.h.info.playing = true;
    r.h.info.samplesPerBeat = 24000.0;
    r.h.info.songPosition = 0.5; // 12000 frames to the next beat
    r.arp.process(512);          // a block before the key: blockFrames known
    r.h.blockStart = 512;
    r.arp.keyPressed(60, 100, 0);
    EXPECT_TRUE(r.h.events.empty());
    r.run(14000);
    ASSERT_FALSE(r.h.times(true).empty());
    EXPECT_EQ(r.h.times(true)[0], 512 + 12000);
    Rig stopped; // transport stopped: at once
    stopped.arp.transportSync = true;
    stopped.arp.keyPressed(60, 100, 7);
    ASSERT_EQ(stopped.h.times(true).size(), 1u);
    EXPECT_EQ(stopped.h.times(true)[0], 7);
}

TEST(Arp, SixtyFifthKeyIsIgnoredAndNothingAllocates)
{
    Olvex::J5M::seedRandomForThisThread(1);
    Rig r(7, 3);
    V3Test::AllocationCounter counter;
    for (int k = 0; k < 65; ++k)
        r.arp.keyPressed(k + 20, 100, 0);
    EXPECT_EQ(r.arp.heldCount(), 64);
    for (int i = 0; i < 20; ++i)
        r.arp.process(4096);
    for (int k = 0; k < 30; ++k)
        r.arp.keyReleased(k + 20);
    r.arp.process(4096);
    EXPECT_EQ(counter.count(), 0u);
    for (const auto& e : r.h.events)
        ASSERT_TRUE(e.note >= 20 && e.note < 84 + 24) << e.note;
    // Tiny step settings never hang a block.
    r.arp.stepFrames = 0;
    r.arp.gate = 0.0f;
    r.arp.process(4096);
    r.arp.reset();
    EXPECT_EQ(r.arp.heldCount(), 0);
    EXPECT_EQ(r.arp.soundingNote, -1);
}

TEST(Arp, NoteZeroGetsItsNoteOff)
{
    Rig r;
    r.arp.keyPressed(0, 100, 0);
    r.arp.process(4096);
    EXPECT_EQ(r.h.times(true).size(), r.h.times(false).size() + 1); // the last one ends after the block
    EXPECT_EQ(r.h.times(false), (std::vector<std::int64_t>{500, 1500, 2500, 3500}));
}
} // namespace arpTest
