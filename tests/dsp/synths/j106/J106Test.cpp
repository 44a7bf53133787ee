// The J106 engine: its table, events and controllers, what the parameters set, the output stage,
// the arpeggiator hookup, and the state-load and button rules.

#include "dsp/synths/j106/J106.h"
#include "dsp/synths/j106/J106Parameters.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace Olvex::J5M;

struct J106Rig
{
    explicit J106Rig(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        info.setTempo(120.0);
        info.blockSize = 512;
        synth.setObserver(new J5Test::LedgerObserver(ledger));
        synth.setStreamInfo(&info);
    }
    int send(const xvEvent& e) { return synth.processEvent(&e); }
    std::uint64_t render(std::int64_t frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 2; // marked silent, as a patch hands each block over; a sound clears it
        synth.releaseFinishedVoices(frames);
        synth.process(out, out, frames, &flags, 0);
        return flags;
    }
    void set(int index, float n) { synth.setParameter(index, n); }
    /** Normalised value of item i of a list row. */
    float item(int index, int i) const
    {
        return synth.getParameterInfo(index)->type->indexToNormalised(i + synth.getParameterInfo(index)->type->getIndexOffset());
    }

    xvStreamInfo info;
    J5Test::ObserverLedger ledger;
    J106 synth{nullptr, nullptr};
    std::vector<float> left, right;
};

TEST(J106, TableRowsAndRangeCheck)
{
    J106Rig rig;
    EXPECT_EQ(rig.synth.getCount(1), 65);
    struct Row
    {
        int index;
        const char* id;
        const char* label;
        float def;
        const char* shown;
    };
    const Row rows[] = {
        {0, "OutputVolume", "Volume", 0.5f, "50"},
        {1, "Polyphony", "Polyphony", 0.5f, "4"},
        {14, "PulseWidthModulationSource", "PWM Source", 0.5f, "Env1"},
        {19, "VcfCutoff", "VCF Cutoff", 1.0f, nullptr},
        {26, "HpfFrequency", "HPF Cutoff", 0.0f, "50.00"},
        {29, "EnvAttack", "Env1 Attack", 0.1f, nullptr},
        {46, "PitchBendUpRange", "Pitch Bend Up", 0.0833333f, "1"},
        {57, "ArpeggiatorSpeed", "Arpeggiator Speed", 0.764706f, "8"},
        {61, "ArpeggiatorMode", "Arpeggiator Mode", 0.5f, "Up & Down Repeat"},
        {64, "NoiseModel", "Noise Type", 0.0f, "Modern"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        const xvParameterInfo* row = rig.synth.getParameterInfo(r.index);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->id, r.id);
        EXPECT_STREQ(row->label, r.label);
        EXPECT_EQ(row->index, r.index);
        EXPECT_FLOAT_EQ(row->defaultValue, r.def);
        if (r.shown)
        {
            char text[72];
            row->type->getValueText(text, sizeof text, r.def);
            EXPECT_STREQ(text, r.shown);
        }
    }
    // Envelope attack default: 0.001 + 11.999 (e^0.5 - 1) / (e^5 - 1) = 0.0538 s.
    EXPECT_NEAR(J106Parameters::envelopeTimeType(0).normalisedToValue(0.1f), 0.0538f, 2e-4f);
    // An index outside the table answers null, not a neighbour's row.
    EXPECT_EQ(rig.synth.getParameterInfo(-1), nullptr);
    EXPECT_EQ(rig.synth.getParameterInfo(65), nullptr);
    EXPECT_EQ(rig.synth.getParameterInfo(1000), nullptr);
}

TEST(J106, SyncSwitchesTheRowTypeOfThisInstanceOnly)
{
    J106Rig a, b;
    a.set(38, 1.0f); // LfoSync on
    EXPECT_EQ(a.synth.getParameterInfo(40)->type, &J106Parameters::tempoType());
    EXPECT_EQ(b.synth.getParameterInfo(40)->type, &J106Parameters::rateType());
    EXPECT_GE(a.ledger.countOf(xvObserver::descriptionChanged), 1);
    a.set(56, 0.0f); // ArpeggiatorSync off: row 57 becomes the rate curve
    EXPECT_EQ(a.synth.getParameterInfo(57)->type, &J106Parameters::rateType());
    EXPECT_EQ(b.synth.getParameterInfo(57)->type, &J106Parameters::tempoType());
}

TEST(J106, KeysGoToTheArpeggiatorWhileItIsOn)
{
    J106Rig rig;
    // Off: the key plays and still enters the arpeggiator's list.
    EXPECT_EQ(rig.send(J5Test::noteStart(60, 100)), 1);
    rig.render(64);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 1u);
    EXPECT_EQ(rig.synth.arpeggiator().heldCount(), 1);
    rig.send(J5Test::noteStop(60));
    EXPECT_EQ(rig.synth.arpeggiator().heldCount(), 0);
    rig.render(64);

    rig.set(55, 1.0f);
    EXPECT_TRUE(rig.synth.activeVoice(0)->finished) << "switching the arpeggiator on stops the voices";
    rig.render(64);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 0u);
    EXPECT_EQ(rig.send(J5Test::noteStart(64, 100)), 1);
    EXPECT_EQ(rig.synth.getNoteQueue().pending(), 0u) << "no direct note while the arpeggiator is on";
    EXPECT_EQ(rig.synth.arpQueue().pending(), 1u) << "the arpeggiator starts the first key at once";
    EXPECT_EQ(rig.synth.arpeggiator().heldCount(), 1);
    // The arpeggiator plays it through its own queue in the next block.
    rig.render(512);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 1u);
    EXPECT_EQ(rig.send(J5Test::noteStop(64)), 1);
    EXPECT_EQ(rig.synth.arpeggiator().heldCount(), 0);
    // A note start of velocity 0 is a key release for the arpeggiator too.
    rig.send(J5Test::noteStart(65, 100));
    EXPECT_EQ(rig.send(J5Test::noteStart(65, 0)), 1);
    EXPECT_EQ(rig.synth.arpeggiator().heldCount(), 0);
}

TEST(J106, ArpeggiatorOnStopsSoundingVoicesEveryTime)
{
    J106Rig rig;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        rig.set(55, 0.0f);
        rig.render(64); // the arpeggiator's note, if any, stops
        rig.send(J5Test::noteStart(60 + round, 100));
        rig.render(64);
        ASSERT_EQ(rig.synth.activeVoice(0) != nullptr && !rig.synth.activeVoice(0)->finished, true);
        rig.set(55, 1.0f);
        for (std::uint64_t i = 0; i < rig.synth.activeVoiceCount(); ++i)
            EXPECT_TRUE(rig.synth.activeVoice(i)->finished);
        EXPECT_EQ(rig.synth.getHeldNotes().count(), 0);
        rig.render(64);
        EXPECT_EQ(rig.synth.activeVoiceCount(), 0u);
        rig.send(J5Test::noteStop(60 + round));
    }
    // Set on again while already on: the sounding arpeggiated voice stops too.
    rig.send(J5Test::noteStart(67, 100));
    rig.render(256);
    ASSERT_EQ(rig.synth.activeVoiceCount(), 1u);
    rig.set(55, 1.0f);
    EXPECT_TRUE(rig.synth.activeVoice(0)->finished);
    rig.render(64);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 0u);
}

TEST(J106, ControllersAndPitchBend)
{
    J106Rig rig;
    rig.send(J5Test::controller(64, 127));
    rig.render(16);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(59), 1.0f);
    EXPECT_TRUE(rig.synth.arpeggiator().hold);
    EXPECT_TRUE(rig.synth.getSustain());
    rig.send(J5Test::controller(1, 127));
    rig.send(J5Test::controller(7, 12)); // any other number: nothing
    rig.render(16);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(45), 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.modWheel, 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(0), 0.5f);

    rig.send(J5Test::pitchBend(0.5f, 2, 2, 0.0f));
    rig.render(16);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, 1.0f);
    EXPECT_NEAR(rig.synth.pitchStep, std::exp2(1.0f / 12.0f) / 44100.0f, 1e-12f);
    EXPECT_FLOAT_EQ(rig.synth.bendValue, 0.5f);
    rig.send(J5Test::pitchBend(-1.0f, 2, 7, 0.0f)); // the down range is used below 0
    rig.render(16);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, -7.0f);

    // Reset all controllers: bend and the pedal (the hold) go back; the mod wheel stays.
    rig.send(J5Test::controller(121, 0));
    rig.render(16);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, 0.0f);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(59), 0.0f);
    EXPECT_FLOAT_EQ(rig.synth.modWheel, 1.0f);
}

TEST(J106, PressureEventsAreDropped)
{
    J106Rig rig;
    rig.send(J5Test::channelPressure(100));
    rig.send(J5Test::keyPressure(60, 100));
    EXPECT_EQ(rig.synth.getChannelPressureQueue().pending(), 0u);
    EXPECT_EQ(rig.synth.getKeyPressureQueue().pending(), 0u);
}

TEST(J106, LfoResyncStartsTheShapeAtItsStartPhase)
{
    J106Rig rig;
    rig.set(37, rig.item(37, 2)); // Triangle
    rig.set(39, 1.0f);            // resync
    rig.synth.lfoPhase = -0.3f;
    rig.send(J5Test::noteStart(60, 100));
    EXPECT_FLOAT_EQ(rig.synth.lfoPhase, 0.5f);
    // Bipolar output starts at 0 and rises.
    const float first = 2.0f * rig.synth.tickLfo() - 1.0f;
    const float second = 2.0f * rig.synth.tickLfo() - 1.0f;
    EXPECT_FLOAT_EQ(first, 0.0f);
    EXPECT_GT(second, first);
    // With a voice already sounding no restart happens.
    rig.render(64);
    rig.synth.lfoPhase = -0.3f;
    rig.send(J5Test::noteStart(64, 100));
    EXPECT_FLOAT_EQ(rig.synth.lfoPhase, -0.3f);
    EXPECT_FLOAT_EQ(J106::lfoStartPhase(0), -1.0f);
    EXPECT_FLOAT_EQ(J106::lfoStartPhase(3), 0.0f);
    EXPECT_FLOAT_EQ(J106::lfoStartPhase(5), -1.0f);
}

TEST(J106, ParameterMapping)
{
    J106Rig rig;
    J106& s = rig.synth;
    rig.set(1, 1.0f); // Poly
    EXPECT_EQ(s.polyphony, 32);
    EXPECT_FALSE(s.monoLegato);
    rig.set(1, rig.item(1, 1)); // Retrigger: one voice without legato
    EXPECT_EQ(s.polyphony, 1);
    EXPECT_FALSE(s.monoLegato);
    EXPECT_TRUE(s.monoFallback);
    rig.set(1, 0.0f); // Legato
    EXPECT_TRUE(s.monoLegato);

    rig.set(22, 0.5f);
    rig.set(24, 1.0f);
    EXPECT_FLOAT_EQ(s.vcfEnvDepth, -0.25f);
    rig.set(26, 0.0f);
    EXPECT_NEAR(s.hpfCoefficient, 0.003280f, 2e-6f);
    rig.set(63, 0.0f);
    EXPECT_FLOAT_EQ(s.filterDrive, 4.0f);
    rig.set(62, 1.0f);
    EXPECT_NEAR(s.filterSaturation, 0.1f, 1e-6f);
    rig.set(10, 0.5f);
    rig.set(9, 1.0f);
    EXPECT_FLOAT_EQ(s.subLevel, 0.5f);
    rig.set(12, 0.4f);
    rig.set(14, rig.item(14, 0)); // Lfo: lane 1
    EXPECT_FLOAT_EQ(s.pwmDepths[1], 0.4f);
    EXPECT_FLOAT_EQ(s.pwmDepths[0] + s.pwmDepths[2] + s.pwmDepths[3], 0.0f);
    rig.set(27, rig.item(27, 2)); // Gate
    EXPECT_FLOAT_EQ(s.vcaSources[2], 1.0f);
    EXPECT_FLOAT_EQ(s.vcaSources[0], 0.0f);
    // The mix always carries a little noise with resonance and analog-ness.
    rig.set(20, 1.0f);
    rig.set(2, 1.0f);
    EXPECT_NEAR(s.noiseLevel, 0.021f, 1e-6f);
    EXPECT_NEAR(s.controlTargets[1], 0.735f, 1e-6f);

    // LFO rate: 30 Hz at the top; synced "4" at 120 BPM is 2 cycles per second.
    rig.set(40, 1.0f);
    EXPECT_NEAR(s.lfoIncrement, 2.0f * 30.0f / 44100.0f, 1e-7f);
    rig.set(38, 1.0f);
    rig.set(40, J106Parameters::tempoType().indexToNormalised(10));
    EXPECT_NEAR(s.lfoIncrement, 2.0f * 2.0f / 44100.0f, 1e-7f);

    // Arpeggiator "8" synced at 120 BPM: four steps per second.
    rig.set(56, 1.0f);
    rig.set(57, 0.764706f);
    EXPECT_EQ(s.arpeggiator().stepFrames, 44100 / 4);
    rig.set(58, 1.0f);
    EXPECT_EQ(s.arpeggiator().octaveRange, 3);
    rig.set(60, 1.0f);
    EXPECT_FLOAT_EQ(s.arpeggiator().gate, 0.99f);
}

TEST(J106, VoiceModesAndChordMemory)
{
    J106Rig rig;
    J106& s = rig.synth;
    rig.set(5, rig.item(5, 2)); // CHORD, nothing recorded
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_FLOAT_EQ(s.laneGains[j], 0.5f);
        EXPECT_FLOAT_EQ(s.laneRatios[j], 1.0f);
    }
    EXPECT_EQ(s.sameNoteMode, 2);

    // Record C4, E4, G4: 4, 7 and 0 (the missing fourth note takes the lowest).
    for (int key : {64, 60, 67})
        rig.send(J5Test::noteStart(key, 100));
    rig.set(15, 1.0f);
    EXPECT_EQ(s.getParameterInfo(16)->type->normalisedToIndex(s.getParameter(16)), 4);
    EXPECT_EQ(s.getParameterInfo(17)->type->normalisedToIndex(s.getParameter(17)), 7);
    EXPECT_EQ(s.getParameterInfo(18)->type->normalisedToIndex(s.getParameter(18)), 0);
    EXPECT_NEAR(s.laneRatios[1], std::exp2(4.0f / 12.0f), 1e-6f);
    EXPECT_NEAR(s.laneRatios[2], std::exp2(7.0f / 12.0f), 1e-6f);
    EXPECT_FLOAT_EQ(s.laneRatios[3], 1.0f);

    // The button springs back at idle.
    s.idle();
    EXPECT_FLOAT_EQ(s.getParameter(15), 0.0f);

    // Five keys: only the first four pressed count.
    for (int key : {64, 60, 67})
        rig.send(J5Test::noteStop(key));
    for (int key : {50, 53, 57, 60, 40})
        rig.send(J5Test::noteStart(key, 100));
    rig.set(15, 1.0f);
    EXPECT_EQ(s.getParameterInfo(16)->type->normalisedToIndex(s.getParameter(16)), 3);
    EXPECT_EQ(s.getParameterInfo(18)->type->normalisedToIndex(s.getParameter(18)), 10);

    // Record with no key held keeps the chord.
    s.idle();
    for (int key : {50, 53, 57, 60, 40})
        rig.send(J5Test::noteStop(key));
    rig.set(15, 1.0f);
    EXPECT_EQ(s.getParameterInfo(18)->type->normalisedToIndex(s.getParameter(18)), 10);

    // UNISON at 0 % still detunes lanes 1-3 by 0.064 x their spread.
    rig.set(5, rig.item(5, 1));
    EXPECT_FLOAT_EQ(s.laneGains[0], 0.75f);
    EXPECT_NEAR(s.laneRatios[1], 1.00128f, 1e-6f);
    EXPECT_EQ(s.sameNoteMode, 1);
    rig.set(5, 0.0f); // SINGLE: lane 0 only
    EXPECT_FLOAT_EQ(s.laneGains[0], 1.0f);
    EXPECT_FLOAT_EQ(s.laneGains[1] + s.laneGains[2] + s.laneGains[3], 0.0f);
}

TEST(J106, PolyphonyDropKillsTheQuietestReleasedVoices)
{
    J106Rig rig;
    rig.set(1, 1.0f);
    for (int k = 0; k < 6; ++k)
        rig.send(J5Test::noteStart(48 + k * 3, 100));
    rig.render(2000);
    for (int k = 0; k < 6; ++k)
        rig.send(J5Test::noteStop(48 + k * 3));
    rig.render(64);
    ASSERT_EQ(rig.synth.activeVoiceCount(), 6u);
    rig.set(1, rig.item(1, 2)); // "2"
    int killed = 0;
    for (std::uint64_t i = 0; i < rig.synth.activeVoiceCount(); ++i)
        killed += rig.synth.activeVoice(i)->killing ? 1 : 0;
    EXPECT_EQ(killed, 4);
}

TEST(J106, OutputStageSilenceAndChorusNoise)
{
    J106Rig rig;
    // Nothing playing, chorus off: silent and untouched.
    std::uint64_t flags = rig.render(512);
    EXPECT_NE(flags & 2u, 0u);
    // Chorus on with its noise: the block sounds without any voice.
    rig.set(51, 1.0f);
    rig.set(53, 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.chorusNoiseLevel, 0.0005f);
    flags = rig.render(512);
    rig.render(4096);
    flags = rig.render(512);
    EXPECT_EQ(flags & 2u, 0u) << "the chorus noise sounds";
    float peak = 0.0f;
    for (float v : rig.right)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 0.01f);
    // Noise off: the block is silent again once the stages have decayed.
    rig.set(53, 0.0f);
    EXPECT_FLOAT_EQ(rig.synth.chorusNoiseLevel, 0.0f);
    for (int b = 0; b < 40; ++b)
        flags = rig.render(512);
    EXPECT_NE(flags & 2u, 0u);
}

TEST(J106, StateLoadStagesValuesAndButtonsSpringBack)
{
    J106Rig rig;
    ASSERT_TRUE(rig.synth.setData(fourCC("opbs"), nullptr, 0));
    rig.set(63, 1.0f);  // staged only
    rig.set(15, 1.0f);  // the record button, staged
    EXPECT_FLOAT_EQ(rig.synth.getParameter(63), 0.2f);
    EXPECT_FLOAT_EQ(rig.synth.filterDrive, std::exp2(2.0f - 0.8f));
    rig.synth.idle(); // springs the staged button back
    ASSERT_TRUE(rig.synth.setData(fourCC("opas"), nullptr, 0));
    EXPECT_FLOAT_EQ(rig.synth.getParameter(63), 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.filterDrive, 0.25f);
    EXPECT_FLOAT_EQ(rig.synth.getParameter(15), 0.0f);
    // A stream change during a load keeps what the load staged.
    ASSERT_TRUE(rig.synth.setData(fourCC("opbs"), nullptr, 0));
    rig.set(63, 0.0f);
    rig.synth.setStreamInfo(&rig.info);
    ASSERT_TRUE(rig.synth.setData(fourCC("opas"), nullptr, 0));
    EXPECT_FLOAT_EQ(rig.synth.filterDrive, 4.0f);
    // A set button outside a load springs back at idle.
    rig.set(15, 1.0f);
    rig.synth.idle();
    EXPECT_FLOAT_EQ(rig.synth.getParameter(15), 0.0f);
}

TEST(J106, TempoSyncableFlagsMarkTheEngineWrittenRows)
{
    J106Rig rig;
    for (int i = 0; i < 65; ++i)
    {
        const bool expected = i == 15 || i == 16 || i == 17 || i == 18 || i == 45 || i == 59;
        EXPECT_EQ(rig.synth.isTempoSyncable(i), expected) << i;
    }
}
} // namespace
