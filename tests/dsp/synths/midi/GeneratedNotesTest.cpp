// An arpeggiator playing the demo synth through an added sixth note queue: the template serves
// added queues after its own on equal frames, and generated notes ask for voices like played
// ones.

#include "dsp/synths/J5VeskSynthDemo.h"
#include "dsp/synths/midi/Arp.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace generatedNotesTest
{
using namespace Olvex::J5M;

class ArpDemo final : public J5VeskSynthDemo, public Midi::MidiProcessorHandler
{
public:
    ArpDemo(xvDSP_Parent* parent, xvStreamInfo* info)
        : J5VeskSynthDemo(parent, info), arpQueue(&J5VeskSynthDemo::dispatchGeneratedNote, static_cast<J5VeskSynthDemo*>(this))
    {
        added = addQueue(&arpQueue);
        log.reserve(256);
    }

    // MidiProcessorHandler ----
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frame) noexcept override
    {
        queueGeneratedNoteOn(arpQueue, note, velocity, frame);
    }
    void noteOff(std::int32_t note, std::int32_t frame) noexcept override { queueGeneratedNoteOff(arpQueue, note, frame); }
    [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return &streamCopy; }

    // The template's note handlers, logged ----
    void noteOn(const J5NoteOn& ev) noexcept override
    {
        if (log.size() < log.capacity())
            log.push_back({ev.key, framesRendered, ev.gain});
        J5VeskSynthDemo::noteOn(ev);
    }
    using J5VeskSynthDemo::noteOff;

    void releaseFinishedVoices(std::int64_t frames) noexcept override
    {
        arp.process(frames);
        J5VeskSynthDemo::releaseFinishedVoices(frames);
    }

    struct Started
    {
        int key;
        std::int64_t frame;
        float gain;
    };
    TimeStampedQueue<J5NoteOn, 128ul> arpQueue;
    Midi::Arp arp{this};
    std::vector<Started> log;
    bool added = false;
};

struct Rig
{
    J5Test::TestPatch patch;
    J5Test::ObserverLedger ledger;
    ArpDemo* synth = nullptr;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    Rig()
    {
        patch.info.setSampleRate(48000.0f);
        patch.info.blockSize = 512;
        patch.info.setTempo(120.0);
        synth = new ArpDemo(&patch, &patch.info);
        patch.addPart(synth);
        synth->setObserver(new J5Test::LedgerObserver(ledger));
        synth->setStreamInfo(&patch.info);
        synth->setParameter(1, 1.0f); // 8 voices
    }
    void block()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        synth->releaseFinishedVoices(512);
        synth->process(out, out, 512, &flags, 0);
    }
};

TEST(GeneratedNotes, AddedQueueIsServedAfterTheTemplatesOnEqualFrames)
{
    Rig r;
    ASSERT_TRUE(r.synth->added);
    EXPECT_EQ(r.synth->getQueueCount(), 6);
    EXPECT_FALSE(r.synth->addQueue(&r.synth->arpQueue)); // already served
    EXPECT_FALSE(r.synth->addQueue(nullptr));
    // A queue is served in the order it was filled: generated notes go in by frame.
    r.synth->noteOn(67, 90, 50);
    r.synth->noteOn(64, 90, 100); // generated first...
    xvEvent played = J5Test::noteStart(60, 100);
    played.frameOffset = 100; // ...played second, same frame
    ASSERT_EQ(r.synth->processEvent(&played), 1);
    r.block();
    ASSERT_EQ(r.synth->log.size(), 3u);
    EXPECT_EQ(r.synth->log[0].key, 67);
    EXPECT_EQ(r.synth->log[1].key, 60); // the template's queue wins the tie
    EXPECT_EQ(r.synth->log[2].key, 64);
    EXPECT_EQ(r.synth->log[2].gain, 1.0f);
    EXPECT_EQ(r.ledger.starts, 3);
    // Further queues up to the limit of eight, then refused.
    TimeStampedQueue<J5NoteOn, 128ul> q1(&J5VeskSynthDemo::dispatchGeneratedNote, r.synth), q2(&J5VeskSynthDemo::dispatchGeneratedNote, r.synth),
        q3(&J5VeskSynthDemo::dispatchGeneratedNote, r.synth);
    EXPECT_TRUE(r.synth->addQueue(&q1));
    EXPECT_TRUE(r.synth->addQueue(&q2));
    EXPECT_FALSE(r.synth->addQueue(&q3));
    r.synth->setStreamInfo(&r.patch.info); // clears every queue before q1, q2 go
}

TEST(GeneratedNotes, ArpeggiatorPlaysTheDemoSynthAndGivesEveryGrantBack)
{
    Rig r;
    auto& arp = r.synth->arp;
    arp.on = true;
    arp.mode = 1;
    arp.stepFrames = 1000;
    for (int k : {60, 64, 67})
        arp.keyPressed(k, 100, 0);
    for (int i = 0; i < 8; ++i)
        r.block();
    V3Test::AllocationCounter counter;
    float peak = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        r.block();
        for (float v : r.left)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(peak, 0.05f);
    std::vector<int> keys;
    for (const auto& s : r.synth->log)
        keys.push_back(s.key);
    ASSERT_GE(keys.size(), 6u);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 6), (std::vector<int>{60, 64, 67, 60, 64, 67}));
    for (int k : {60, 64, 67})
        arp.keyReleased(k);
    for (int i = 0; i < 200; ++i) // a one-second release per voice
        r.block();
    EXPECT_EQ(r.synth->activeVoiceCount(), 0u);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
}
} // namespace generatedNotesTest
