#include "dsp/synths/midi/StepSequencer.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/RecordingMidiHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stepSequencerTest
{
using namespace Olvex::J5M::Midi;
using J5Test::RecordingMidiHandler;

template <int N, int M>
struct Rig
{
    RecordingMidiHandler h;
    StepSequencer<N, M> seq{&h};

    Rig()
    {
        seq.useGlobalGate = false;
        seq.followTransport = false;
        seq.stepLength = 1000;
        start();
    }
    // The owner's start from the top.
    void start()
    {
        seq.running = true;
        seq.recordMode = false;
        seq.currentStep = 0;
        seq.oddStep = false;
        seq.startDelay = 0;
        seq.stepCounter = seq.stepLength;
        seq.resyncPending = true;
    }
    void notes(std::vector<int> values, int lane = 0)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            seq.lanes[lane].steps[i].note = values[i];
        seq.length = static_cast<int>(values.size());
    }
    void run(std::int64_t frames, std::int64_t block)
    {
        for (std::int64_t done = 0; done < frames; done += block)
        {
            seq.tick(block);
            h.blockStart += block;
        }
    }
    // "+60@0" for a note-on, "-60@500" for a note-off, in order.
    std::vector<std::string> log() const
    {
        std::vector<std::string> out;
        for (const auto& e : h.events)
            out.push_back((e.on ? "+" : "-") + std::to_string(e.note) + "@" + std::to_string(e.absolute));
        return out;
    }
};

using Mono = Rig<128, 1>;

TEST(StepSequencer, HandOverCases)
{
    const struct
    {
        std::vector<int> steps;
        float gate0;
        bool disableStep1;
        bool legato;
        std::vector<std::string> expected;
        const char* what;
    } cases[] = {
        {{60, 62}, 0.5f, false, false, {"+60@0", "-60@500", "+62@1000", "-62@1500"}, "plain steps"},
        {{60, 62}, 1.0f, false, false, {"+60@0", "+62@1000", "-60@1000", "-62@1500"}, "gate 1.0: new note-on first"},
        {{60, 62}, 0.99f, false, false, {"+60@0", "-60@990", "+62@1000", "-62@1500"}, "gate 0.99: a 1 % gap"},
        {{60, 128, 129}, 0.5f, false, false, {"+60@0", "-60@1500"}, "a Tie holds through its step"},
        {{60, 128, 129}, 0.5f, true, false, {"+60@0", "-60@500"}, "a disabled Tie releases"},
        {{60, 60, 129}, 0.5f, false, true, {"+60@0", "-60@2000"}, "legato: same pitch, no new attack; the off follows the next step start"},
        {{130, 130}, 0.5f, false, false, {}, "value 130 is silent"},
    };
    for (const auto& c : cases)
    {
        Mono r;
        r.notes(c.steps);
        r.seq.gate[0] = c.gate0;
        r.seq.legato = c.legato;
        r.seq.lanes[0].steps[1].enabled = !c.disableStep1;
        r.run(c.steps.size() == 2 ? 1800 : 2100, 100);
        EXPECT_EQ(r.log(), c.expected) << c.what;
    }
}

TEST(StepSequencer, AnEventAtTheBlockEndMovesToFrameZeroOfTheNext)
{
    Mono r;
    r.notes({60, 62});
    r.run(2000, 1000);
    ASSERT_EQ(r.h.events.size(), 4u);
    EXPECT_EQ(r.h.events[2].note, 62);
    EXPECT_EQ(r.h.events[2].frame, 0); // not frame 1000 of the first block
    EXPECT_EQ(r.h.events[2].absolute, 1000);
    for (const auto& e : r.h.events)
        EXPECT_LT(e.frame, 1000);
}

TEST(StepSequencer, SwingAndLength)
{
    Mono r;
    r.notes({60, 62, 64, 65});
    r.seq.swing = 0.2f;
    r.run(4000, 256);
    EXPECT_EQ(r.h.times(true), (std::vector<std::int64_t>{0, 1200, 2000, 3200, 4000})); // 16 blocks: 4096 frames
    EXPECT_EQ(r.h.times(false), (std::vector<std::int64_t>{600, 1600, 2600, 3600}));
    Mono one;
    one.notes({60, 62});
    one.seq.length = 1;
    one.run(3000, 512);
    EXPECT_EQ(one.h.notesOn(), (std::vector<int>{60, 60, 60, 60})); // 0, 1000, 2000, 3000
}

TEST(StepSequencer, FollowsTheTransportBeat)
{
    const struct
    {
        double position;
        std::int64_t firstFrame;
        int step;
        const char* what;
    } cases[] = {
        {1.5, 23 * 512, 8, "mid-beat: the block holding the beat at 2.0 starts, step 2 beats x 4"},
        {2.0, 0, 8, "exactly on a beat: at once"},
        {0.25, 1 * 512 + 0, 4, "song start: the beat at 1.0 is four 1/16 steps in"},
    };
    for (const auto& c : cases)
    {
        Mono r;
        std::vector<int> steps(16);
        for (int i = 0; i < 16; ++i)
            steps[static_cast<std::size_t>(i)] = 40 + i;
        r.notes(steps);
        r.seq.followTransport = true;
        r.seq.stepLength = 6000; // 1/16 at 120 BPM, 48 kHz
        r.seq.stepCounter = 6000;
        r.h.info.playing = true;
        r.h.info.samplesPerBeat = 24000.0;
        r.h.info.songPosition = c.position;
        if (c.position == 0.25)
        {
            // 18000 frames to the beat at 1.0: blocks of 512 until the rest fits one block.
            r.run(18000, 512);
            const auto ons = r.h.times(true);
            ASSERT_FALSE(ons.empty()) << c.what;
            EXPECT_EQ(ons[0], 35 * 512) << c.what;
            EXPECT_EQ(r.h.notesOn()[0], 40 + c.step) << c.what;
            continue;
        }
        r.run(13000, 512);
        const auto ons = r.h.times(true);
        ASSERT_FALSE(ons.empty()) << c.what;
        EXPECT_EQ(ons[0], c.firstFrame) << c.what;
        EXPECT_EQ(r.h.notesOn()[0], 40 + c.step) << c.what;
    }
}

TEST(StepSequencer, TransportStopSendsNoteOffsAtTheLastEventOffset)
{
    Mono r;
    r.notes({60, 62});
    r.seq.followTransport = true;
    r.h.info.playing = true;
    r.h.info.samplesPerBeat = 24000.0;
    r.h.info.songPosition = 0.0;
    r.seq.gate[0] = 0.9f;
    r.run(512, 512); // note 60 starts at 0 and sounds on
    ASSERT_EQ(r.log(), (std::vector<std::string>{"+60@0"}));
    r.h.info.playing = false;
    r.seq.tick(512);
    ASSERT_EQ(r.h.events.size(), 2u);
    EXPECT_FALSE(r.h.events[1].on);
    EXPECT_EQ(r.h.events[1].frame, 0); // the note-on's frame in the block before
    EXPECT_TRUE(r.seq.resyncPending);
    EXPECT_EQ(r.seq.activeNotes, 0);
}

TEST(StepSequencer, StoppingAndRecordingSilence)
{
    Mono r;
    r.notes({60, 62});
    r.seq.gate[0] = 0.9f;
    r.run(512, 512);
    r.seq.running = false;
    r.seq.tick(512);
    EXPECT_EQ(r.log(), (std::vector<std::string>{"+60@0", "-60@513"})); // frame offset 1
    Rig<32, 4> chord;
    chord.notes({60});
    chord.notes({64}, 1);
    chord.notes({67}, 2);
    chord.seq.gate[0] = 0.9f;
    chord.run(512, 512);
    EXPECT_EQ(chord.h.notesOn(), (std::vector<int>{60, 64, 67}));
    chord.seq.recordMode = true;
    chord.seq.chordCounter = 0;
    chord.seq.chordWindow = 2205;
    chord.seq.tick(512);
    EXPECT_EQ(chord.h.times(false).size(), 3u); // recording silences the playback
    chord.run(2048, 512);
    EXPECT_EQ(chord.seq.chordCounter, -1);
    EXPECT_EQ(chord.seq.currentStep, 1); // the chord window moved on one step
}

TEST(StepSequencer, DeferredListHasFixedRoomAndSendsTheOldestWhenFull)
{
    RecordingMidiHandler h;
    StepSequencer<128, 1>::NoteOffDeferredMidiHandler d;
    d.owner = &h;
    V3Test::AllocationCounter counter;
    d.noteOff(60, 10);
    EXPECT_TRUE(h.events.empty());
    d.noteOff(62, 20); // full (one per lane): 60 goes out at once
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].note, 60);
    EXPECT_EQ(d.size(), 1);
    d.flush(30);
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.events[1].note, 62);
    EXPECT_EQ(h.events[1].frame, 30);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(StepSequencer, SteadyPlayAllocatesNothing)
{
    Rig<32, 4> r;
    for (int lane = 0; lane < 4; ++lane)
        for (int s = 0; s < 32; ++s)
        {
            r.seq.lanes[lane].steps[s].note = s % 5 == 0 ? 128 : 40 + s + lane * 3;
            r.seq.gate[s] = s % 3 == 0 ? 1.0f : 0.4f;
        }
    r.seq.length = 32;
    r.seq.swing = 0.3f;
    r.run(512, 512);
    V3Test::AllocationCounter counter;
    r.run(200000, 512);
    EXPECT_EQ(counter.count(), 0u);
    int balance = 0;
    for (const auto& e : r.h.events)
        balance += e.on ? 1 : -1;
    EXPECT_EQ(balance, r.seq.activeNotes);
}

TEST(StepSequencer, StepNoteNames)
{
    const ParameterTypeStringStepSeqNote type;
    int count = 0;
    const char* const* items = type.getItems(&count);
    ASSERT_EQ(count, 130);
    EXPECT_STREQ(items[0], "C0");
    EXPECT_STREQ(items[60], "C5");
    EXPECT_STREQ(items[127], "G10");
    EXPECT_STREQ(items[128], "Tie");
    EXPECT_STREQ(items[129], "None");
    EXPECT_EQ(ParameterTypeStringStepSeqNote::itemText(), ParameterTypeStringStepSeqNote::itemText());
}
} // namespace stepSequencerTest
