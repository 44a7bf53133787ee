// AnaloguePoly's events: the kinds it takes, the pending-start limit, the pedal, all-notes-off
// and all-sound-off, pressure, start delays and records, the mono retake, and the per-voice
// limits its control tick applies.

#include "dsp/synths/analoguepoly/AnaloguePoly.h"
#include "dsp/synths/analoguepoly/AnaloguePolyVoice.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::AnaloguePoly;
using Olvex::J5M::AnaloguePolyVoice;

class AnaloguePolyEvents : public ::testing::Test
{
protected:
    TestPatch patch;
    BlockDriver driver{patch, "AnaloguePoly", 48000.0f, 256};
    AnaloguePoly& poly = *static_cast<AnaloguePoly*>(driver.dsp());
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);

    int send(const xvEvent& e) { return poly.processEvent(&e); }
    void render(int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
        {
            std::size_t none = 0;
            driver.renderBlock(left.data(), right.data(), 256, nullptr, 0, none);
        }
    }
    std::vector<AnaloguePolyVoice*> voices() const
    {
        std::vector<AnaloguePolyVoice*> out;
        for (auto* v = poly.firstVoice(); v; v = v->nextOfUser)
            out.push_back(static_cast<AnaloguePolyVoice*>(v));
        return out;
    }
    AnaloguePolyVoice* voiceOf(int key) const
    {
        for (AnaloguePolyVoice* v : voices())
            if (v->note == key)
                return v;
        return nullptr;
    }
};

TEST_F(AnaloguePolyEvents, AnswersTheKindsItHandles)
{
    struct Case
    {
        int kind, answer;
    };
    for (const Case c : {Case{0x00, 0}, Case{0x05, 0}, Case{0x70, 0}, Case{0x90, 0}, Case{0xC0, 0}, Case{0xE0, 0},
                         Case{0xF0, 0}, Case{0x20, 1}, Case{0x30, 1}, Case{0x40, 1}, Case{0x50, 1}, Case{0x60, 1},
                         Case{0x80, 1}, Case{0xA0, 1}, Case{0xB3, 1}, Case{0xD0, 1}, Case{0x9F, 0}})
        EXPECT_EQ(send(raw(c.kind, 1, 2)), c.answer) << std::hex << c.kind;
    EXPECT_EQ(poly.processEvent(nullptr), 0);
    EXPECT_TRUE(voices().empty()) << "no kind other than 0x10 starts a note";
}

TEST_F(AnaloguePolyEvents, SixtyFourPendingStartsDropTheNextNote)
{
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(send(noteStart(30 + i, 100)), 1);
    EXPECT_EQ(driver.ledger().asks, 64);
    EXPECT_EQ(send(noteStart(100, 100)), 1) << "dropped, yet answered as handled";
    EXPECT_EQ(driver.ledger().asks, 64) << "the dropped note asks for no voice";
    render();
    // Four voices (the default polyphony) sound, the newest four; the stolen ones gave their grants back.
    ASSERT_EQ(voices().size(), 4u);
    EXPECT_EQ(voices().front()->note, 93);
    EXPECT_EQ(driver.ledger().granted - driver.ledger().returned, 4 * poly.voiceCost);
    // With room again the next note plays.
    send(noteStart(100, 100));
    render();
    EXPECT_NE(voiceOf(100), nullptr);
}

TEST_F(AnaloguePolyEvents, PedalHoldsReleasedKeysAndPedalUpReleasesExactlyThose)
{
    send(noteStart(60, 100));
    send(noteStart(64, 100));
    render();
    send(controller(64, 127));
    send(noteStop(60));
    render();
    ASSERT_NE(voiceOf(60), nullptr);
    EXPECT_EQ(voiceOf(60)->state, 2);
    EXPECT_EQ(voiceOf(64)->state, 4);
    send(raw(0xB0, 64, 0));
    EXPECT_EQ(voiceOf(60)->state, 1);
    EXPECT_EQ(voiceOf(64)->state, 4) << "a key still down is not released by the pedal";
    render(20);
    EXPECT_EQ(voiceOf(60), nullptr) << "the released voice died away";
    EXPECT_NE(voiceOf(64), nullptr);
}

TEST_F(AnaloguePolyEvents, AllNotesOffSparesPendingStartsAndAllSoundOffKillsEverything)
{
    send(noteStart(60, 100));
    render();
    send(noteStart(64, 100)); // a start record waiting for the next block
    send(raw(0xB0, 123, 0));
    EXPECT_EQ(voiceOf(60)->state, 0);
    EXPECT_EQ(poly.heldNotes().count(), 1) << "the killed key left the held notes";
    render();
    ASSERT_NE(voiceOf(64), nullptr);
    EXPECT_EQ(voiceOf(64)->state, 4);
    send(noteStart(67, 100));
    send(raw(0xB0, 120, 0));
    EXPECT_EQ(poly.heldNotes().count(), 0);
    for (AnaloguePolyVoice* v : voices())
        EXPECT_EQ(v->state, 0) << v->note;
    render(40); // the fast release, then the output DC blocker's tail
    EXPECT_TRUE(voices().empty()) << "killed voices fade out; the pending one never starts";
    EXPECT_TRUE(driver.ledger().balanced());
}

TEST_F(AnaloguePolyEvents, PressureReachesItsVoices)
{
    send(noteStart(60, 100));
    send(noteStart(64, 100));
    render();
    const float full = 127.0f * 127.0f * 6.200012e-5f + 1e-8f;
    send(keyPressure(64, 127));
    EXPECT_FLOAT_EQ(voiceOf(64)->pressure, full);
    EXPECT_FLOAT_EQ(voiceOf(60)->pressure, 0.0f);
    send(keyPressure(0, 64)); // key byte 0: every voice
    EXPECT_FLOAT_EQ(voiceOf(60)->pressure, 64.0f * 64.0f * 6.200012e-5f + 1e-8f);
    EXPECT_FLOAT_EQ(voiceOf(64)->pressure, voiceOf(60)->pressure);
    send(raw(0xD0, 127, 0));
    EXPECT_FLOAT_EQ(voiceOf(60)->pressure, full);
    send(raw(0xB0, 121, 0));
    EXPECT_FLOAT_EQ(voiceOf(60)->pressure, 0.0f);
}

TEST_F(AnaloguePolyEvents, StartRecordSoundsAtOffsetPlusOneEvenBeyondTheBlock)
{
    // Straight to the node: a start 700 frames ahead, rendered in 256-frame blocks.
    xvEvent e = noteStart(69, 100);
    e.frameOffset = 700;
    send(e);
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    for (int b = 0; b < 4; ++b)
    {
        float* out[2] = {l.data() + b * 256, r.data() + b * 256};
        std::uint64_t flags = 0;
        poly.process(out, out, 256, &flags, 0);
        if (b < 2)
        {
            EXPECT_EQ(voices().size(), 1u) << "silent and alive in block " << b;
        }
    }
    const auto first = std::find_if(l.begin(), l.end(), [](float v) { return v != 0.0f; }) - l.begin();
    EXPECT_EQ(first, 701);
}

TEST_F(AnaloguePolyEvents, NoteStoppedBeforeItsStartPlaysNothingAndReturnsItsGrant)
{
    send(noteStart(60, 100));
    send(noteStop(60)); // at once: releasing the waiting voice makes its start record stale
    render();
    EXPECT_TRUE(voices().empty());
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
    EXPECT_GT(driver.ledger().granted, 0);
    EXPECT_TRUE(driver.ledger().balanced());
}

TEST_F(AnaloguePolyEvents, MonoSettingsRetakeTheOneVoice)
{
    for (const bool retrigger : {false, true})
    {
        SCOPED_TRACE(retrigger ? "Retrigger" : "Legato");
        poly.setParameter(0, retrigger ? 0.25f : 0.0f);
        poly.setParameter(39, 0.5f); // a slow amp attack
        poly.setParameter(40, 0.0f); // a fast decay
        poly.setParameter(41, 0.5f); // to a quarter
        render();
        send(noteStart(60, 100));
        render(80);
        ASSERT_EQ(voices().front()->env2.stage, AnaloguePolyVoice::Stage::decay);
        const int asks = driver.ledger().asks;
        send(noteStart(64, 100));
        EXPECT_EQ(driver.ledger().asks, asks) << "a retake asks for no new voice";
        render();
        ASSERT_EQ(voices().size(), 1u);
        AnaloguePolyVoice* v = voices().front();
        EXPECT_EQ(v->note, 64);
        if (retrigger)
            EXPECT_EQ(v->env2.stage, AnaloguePolyVoice::Stage::attack) << "the envelopes restart";
        else
            EXPECT_NE(v->env2.stage, AnaloguePolyVoice::Stage::attack) << "the envelopes continue";
        // Releasing the newest key returns to the older one; releasing that one ends the note.
        send(noteStop(64));
        render();
        EXPECT_EQ(v->note, 60);
        EXPECT_EQ(v->state, 4);
        send(noteStop(60));
        EXPECT_EQ(v->state, 1);
        render(40);
        EXPECT_TRUE(voices().empty());
    }
    EXPECT_TRUE(driver.ledger().balanced());
}

TEST_F(AnaloguePolyEvents, PolyphonyChangeSilencesAtTheNextBlockAndEndsEveryGrant)
{
    for (int k : {60, 64, 67})
        send(noteStart(k, 100));
    render();
    ASSERT_EQ(voices().size(), 3u);
    const int resets = driver.ledger().resets;
    poly.setParameter(0, 0.5f); // "2 Voices"
    EXPECT_EQ(voices().size(), 3u);
    render();
    EXPECT_TRUE(voices().empty());
    EXPECT_EQ(driver.ledger().resets, resets + 1);
    EXPECT_TRUE(driver.ledger().balanced());
    for (int k : {60, 64, 67})
        send(noteStart(k, 100));
    render();
    EXPECT_EQ(voices().size(), 2u);
}

TEST_F(AnaloguePolyEvents, ControlTickLimitsIncrementsAndKeepsEqAndFadesAsSet)
{
    poly.setParameter(6, 1.0f);    // 2'
    poly.setParameter(7, 1.0f);    // +12 semitones
    poly.setParameter(13, 1.0f);
    poly.setParameter(20, 0.49f);  // within 0.48..0.52: exactly 0 dB
    poly.setParameter(50, 0.5f);   // LFO 1: no fade
    poly.setParameter(59, 0.2f);   // LFO 2: fades out
    send(noteStart(127, 100));
    send(noteStart(40, 100));
    render(4);
    AnaloguePolyVoice* high = voiceOf(127);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->increment1, 0.15f);
    EXPECT_EQ(high->increment2, 0.15f);
    EXPECT_EQ(high->eqGainTarget, 1.0f);
    EXPECT_FALSE(high->fade[0].active);
    EXPECT_EQ(high->fade[0].level, 1.0f);
    EXPECT_TRUE(high->fade[1].active);
    EXPECT_LT(high->fade[1].level, 1.0f);
    EXPECT_LT(voiceOf(40)->increment1, 0.15f);
    poly.setParameter(20, 0.53f);
    render();
    EXPECT_GT(high->eqGainTarget, 1.0f);
}

TEST_F(AnaloguePolyEvents, Osc2InLfoModeIgnoresTheKey)
{
    poly.setParameter(13, 0.0f);
    poly.setParameter(14, 0.5f);
    send(noteStart(40, 100));
    send(noteStart(90, 100));
    render(2);
    EXPECT_FLOAT_EQ(voiceOf(40)->increment2, voiceOf(90)->increment2);
    EXPECT_NEAR(voiceOf(40)->increment2 * 48000.0f, 19.99f * 0.25f + 0.01f, 1e-3f);
    EXPECT_LT(voiceOf(40)->increment1, voiceOf(90)->increment1);
}

TEST_F(AnaloguePolyEvents, PitchEventSetsTheBendFromItsRanges)
{
    send(pitchBend(1.0f, 2, 7));
    EXPECT_NEAR(poly.getBend(), 2.0f * 0.057762265f, 1e-6f);
    send(pitchBend(-0.5f, 2, 7, 0.25f));
    EXPECT_NEAR(poly.getBend(), (-3.5f + 0.25f) * 0.057762265f, 1e-6f);
    send(raw(0xB0, 121, 0));
    EXPECT_NEAR(poly.getBend(), 0.25f * 0.057762265f, 1e-6f) << "reset keeps the extra offset";
}
} // namespace

namespace
{
TEST_F(AnaloguePolyEvents, GlideAllStartsFromTheNearestVoiceAndStopsOnRelease)
{
    poly.setParameter(1, 1.0f);  // Glide All
    poly.setParameter(5, 0.75f); // a slow glide
    send(noteStart(48, 100));
    send(noteStart(60, 100));
    render(4);
    send(noteStart(62, 100)); // nearest sounding key: 60
    render();
    AnaloguePolyVoice* v = voiceOf(62);
    ASSERT_NE(v, nullptr);
    const float semitone = 0.057762265f;
    EXPECT_GT(v->getCurrentPitch(), 0.0f);
    EXPECT_LT(v->getCurrentPitch(), 1.0f * semitone) << "still near C4 after one block";
    // Held by the pedal it keeps gliding; released it stays where it is.
    send(controller(64, 127));
    send(noteStop(62));
    const float held = v->getCurrentPitch();
    render(4);
    EXPECT_EQ(v->state, 2);
    EXPECT_GT(v->getCurrentPitch(), held);
    send(controller(64, 0));
    EXPECT_EQ(v->state, 1);
    const float released = v->getCurrentPitch();
    render(4);
    EXPECT_EQ(v->getCurrentPitch(), released);
}
} // namespace

namespace
{
TEST_F(AnaloguePolyEvents, WidthSpreadsOnlyTheDoubledCopy)
{
    struct Case
    {
        float doubling, width;
        bool channelsEqual;
    };
    for (const Case c : {Case{0.0f, 1.0f, true}, Case{1.0f, 0.0f, true}, Case{1.0f, 1.0f, false}})
    {
        TestPatch p;
        BlockDriver d(p, "AnaloguePoly", 48000.0f, 256);
        d.dsp()->setParameter(3, c.doubling);
        d.dsp()->setParameter(65, c.width);
        std::vector<TimedEvent> notes{{0, noteStart(57, 100)}};
        std::vector<float> l, r;
        d.render(notes, 48000, l, r);
        float diff = 0.0f, peak = 0.0f;
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            diff = std::max(diff, std::fabs(l[i] - r[i]));
            peak = std::max(peak, std::fabs(l[i]));
        }
        EXPECT_GT(peak, 0.05f);
        if (c.channelsEqual)
            EXPECT_EQ(diff, 0.0f) << "doubling " << c.doubling << " width " << c.width;
        else
            EXPECT_GT(diff, peak * 0.1f);
    }
}

TEST_F(AnaloguePolyEvents, Env3SkipsOrRunsItsStartSegmentThenHoldsAtZero)
{
    poly.setParameter(43, 1.0f); // start level +1
    poly.setParameter(45, 0.5f); // hold slope at the centre
    poly.setParameter(47, 0.1f); // to Pitch
    poly.setParameter(44, 0.0f); // no start segment
    send(noteStart(60, 100));
    render();
    AnaloguePolyVoice* v = voiceOf(60);
    EXPECT_EQ(v->env3Stage, 1);
    EXPECT_EQ(v->env3Level, 0.0f);
    send(raw(0xB0, 120, 0));
    render(40);
    poly.setParameter(44, 0.1f); // 50 ms
    send(noteStart(62, 100));
    render();
    v = voiceOf(62);
    EXPECT_EQ(v->env3Stage, 0);
    EXPECT_GT(v->env3Level, 0.0f);
    EXPECT_LT(v->env3Level, 1.0f);
    EXPECT_FLOAT_EQ(v->env3[0], 4.0f * v->env3Level) << "the pitch destination takes four times the level";
    render(12); // past 50 ms
    EXPECT_EQ(v->env3Stage, 1);
    EXPECT_EQ(v->env3Level, 0.0f);
}

TEST_F(AnaloguePolyEvents, QuadOscillatorsKeepTheirSpreadAtTheMinimumDetune)
{
    poly.setParameter(10, 1.0f);
    poly.setParameter(11, 0.0f); // spread 8 x 0^2 + 0.5
    send(noteStart(60, 100));
    render();
    AnaloguePolyVoice* v = voiceOf(60);
    const float expected[5] = {0.0f, 0.00252f, 0.00376f, -0.00096f, -0.00544f};
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(std::log(v->quadIncrements[i] / v->quadIncrements[0]), expected[i], 1e-5f) << i;
    EXPECT_EQ(v->increment1, v->quadIncrements[0]);
}
} // namespace

namespace
{
// A start record whose voice another pool user took before the block rendered is stale, even
// when that user's start number happens to equal the record's.
TEST(AnaloguePolyPool, RecordOfAVoiceTakenByAnotherEngineIsSkipped)
{
    TestPatch patch{1};
    BlockDriver first(patch, "AnaloguePoly", 48000.0f, 256);
    BlockDriver second(patch, "AnaloguePoly", 48000.0f, 256);
    auto& a = *static_cast<AnaloguePoly*>(first.dsp());
    auto& b = *static_cast<AnaloguePoly*>(second.dsp());
    const xvEvent n1 = noteStart(60, 100), n2 = noteStart(72, 100);
    a.processEvent(&n1); // a's record, start number 1
    b.processEvent(&n2); // the only voice goes to b, also with start number 1
    ASSERT_EQ(a.getVoiceCount(), 0);
    ASSERT_EQ(b.getVoiceCount(), 1);
    std::vector<float> l(256), r(256);
    std::size_t none = 0;
    second.renderBlock(l.data(), r.data(), 256, nullptr, 0, none); // b starts its voice
    first.renderBlock(l.data(), r.data(), 256, nullptr, 0, none);  // a's record must not restart it
    auto* v = static_cast<AnaloguePolyVoice*>(b.firstVoice());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->engine, &b);
    EXPECT_EQ(v->note, 72);
    EXPECT_TRUE(first.ledger().balanced()) << "a's grant ended when its voice was taken";
}
} // namespace
