// OBSynth's table, parameter mapping, engine edges, sequencer and arpeggiator control and voice
// units.

#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/obsynth/OBSynthTable.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace J5Test;
using Olvex::J5M::OBSynth;
using Olvex::J5M::OBSynthEnvelope;
using Olvex::J5M::OBSynthEnvSettings;
using Olvex::J5M::OBSynthTable;
using Olvex::J5M::OBSynthTypes;

/** An OBSynth in the test host at 44.1 kHz with its parameters applied. */
struct ObHost
{
    explicit ObHost(float rate = 44100.0f, int block = 512) : driver(patch, "OBSynth", rate, block) {}
    OBSynth& synth() { return *static_cast<OBSynth*>(driver.dsp()); }
    std::string text(int row, float v)
    {
        char out[72];
        synth().getParameterInfo(row)->type->getValueText(out, sizeof out, v);
        return out;
    }
    void note(int key, int velocity, std::int32_t frame = 0)
    {
        xvEvent e = noteStart(key, velocity);
        e.frameOffset = frame;
        synth().processEvent(&e);
    }
    void render(int frames = 512)
    {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
        std::size_t next = 0;
        driver.renderBlock(l.data(), r.data(), frames, nullptr, 0, next);
    }

    TestPatch patch;
    BlockDriver driver;
};

// Table ----

TEST(OBSynthTable, GeneratedRowsCarryTheirIdsAndLabels)
{
    ObHost h;
    struct Case { int row; const char* id; const char* label; int group; };
    const Case cases[] = {{288, "288", "[1] Note 1", 23},     {300, "300", "[1] Note 13", 23},
                          {543, "543", "[4] Velocity 32", 26}, {575, "575", "Step Gate32", 22},
                          {577, "577", "Lane 2 Transpose2", 22}, {713, "713", "Lane 4 Enable32", 22},
                          {580, "VelocityOsc1PitchAmount", "Vel->Osc1 Pitch", 15},
                          {718, "StepSequencerLocked", "StepSeq Locked", 22},
                          {272, "ArpeggiatorSpeed", "Arp  / Step Seq Speed", 0},
                          {0, "Polyphony", "Polyphony", 0}, {146, "GlobalLfoVoicePanAmount", "Lfo->Voice Pan", 14},
                          {268, "VoiceLfoStep16", "Voice LFO Step 16", 19}};
    for (const Case& c : cases)
    {
        const auto* info = h.synth().getParameterInfo(c.row);
        ASSERT_NE(info, nullptr) << c.row;
        EXPECT_STREQ(info->id, c.id) << c.row;
        EXPECT_STREQ(info->label, c.label) << c.row;
        EXPECT_EQ(info->group, c.group) << c.row;
        EXPECT_EQ(info->index, c.row);
    }
    for (int i = 0; i < OBSynth::parameterCount; ++i)
    {
        const auto* info = h.synth().getParameterInfo(i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_NE(info->id, nullptr) << i;
        EXPECT_NE(info->type, nullptr) << i;
        EXPECT_EQ(h.synth().findParameter(info->id, 0), i) << info->id;
    }
}

TEST(OBSynthTable, IndexOutsideTheTableAnswersNull)
{
    ObHost h;
    EXPECT_EQ(h.synth().getParameterInfo(719), nullptr);
    EXPECT_EQ(h.synth().getParameterInfo(-1), nullptr);
    EXPECT_EQ(h.synth().getParameterInfo(1 << 30), nullptr);
}

TEST(OBSynthTable, SpecialValuesAndDefaultsShowTheirTexts)
{
    ObHost h;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &OBSynthTable::gateDefault, 4);
    EXPECT_EQ(bits, 0x3F7FFF58u);
    EXPECT_EQ(h.synth().getParameter(544), OBSynthTable::gateDefault);
    EXPECT_EQ(h.text(544, OBSynthTable::gateDefault), "100");
    EXPECT_EQ(h.text(544, 1.0f), "Legato");
    EXPECT_EQ(h.synth().getParameterInfo(544)->type->textToNormalised("Legato", 0.3f), 1.0f);
    EXPECT_EQ(h.text(300, 1.0f), "None");
    EXPECT_EQ(h.text(OBSynth::UnisonVoices, 0.0f), "Off");
    EXPECT_EQ(h.text(OBSynth::UnisonVoices, 1.0f), "8");
    EXPECT_EQ(h.text(OBSynth::Osc1Shape, 0.0f), "Triangle");
    EXPECT_EQ(h.text(OBSynth::Osc1Shape, 0.5f), "Saw");
    EXPECT_EQ(h.text(OBSynth::Osc1Shape, 1.0f), "Square");
    EXPECT_EQ(h.text(OBSynth::Osc1Shape, 0.25f), "25");
    EXPECT_EQ(h.text(OBSynth::FltPoleXfade, 0.0f), "2 Poles");
    EXPECT_EQ(h.text(OBSynth::FltPoleXfade, 1.0f), "4 Poles");
    EXPECT_EQ(h.text(OBSynth::ArpeggiatorPlayMode, 0.5f), "UpDownRepeat");
    EXPECT_EQ(h.synth().getParameterInfo(OBSynth::StepSequencerNumPlaybackSteps)->type->normalisedToIndex(1.0f), 32);
    // The LFO steps alternate 0 and +12 on steps 2, 4, 6 and 8.
    EXPECT_EQ(h.text(237, h.synth().getParameter(237)), "+12");
    EXPECT_EQ(h.text(244, h.synth().getParameter(244)), "0");
}

TEST(OBSynthTable, TempoSyncableRowsAreExactlyTheListedOnes)
{
    ObHost h;
    int count = 0;
    for (int i = 0; i < OBSynth::parameterCount; ++i)
        count += h.synth().isTempoSyncable(i) ? 1 : 0;
    EXPECT_EQ(count, 8 + 288 + 128 + 1);
    EXPECT_TRUE(h.synth().isTempoSyncable(717));
    EXPECT_FALSE(h.synth().isTempoSyncable(114));
    EXPECT_FALSE(h.synth().isTempoSyncable(576));
}

TEST(OBSynthTable, TwoInstancesHaveIndependentTables)
{
    ObHost a, b;
    a.synth().setParameter(OBSynth::GlobalLfoSync, 1.0f);
    const OBSynthTypes& t = OBSynthTypes::get();
    EXPECT_EQ(a.synth().getParameterInfo(OBSynth::GlobalLfoSpeed)->type, &t.division);
    EXPECT_EQ(b.synth().getParameterInfo(OBSynth::GlobalLfoSpeed)->type, &t.lfospeed);
    EXPECT_NE(a.synth().getParameterInfo(300)->label, b.synth().getParameterInfo(300)->label);
}

// Mapping ----

TEST(OBSynthMapping, PolyphonyIsSharedAmongUnisonVoices)
{
    ObHost h;
    OBSynth& s = h.synth();
    struct Case { float polyphony; int unison; std::int64_t voices; };
    const Case cases[] = {{1.0f, 8, 4}, {3.0f / 8.0f, 4, 1}, {1.0f, 1, 32}, {1.0f, 2, 16}, {0.0f, 1, 1}, {0.5f, 1, 4}};
    for (const Case& c : cases)
    {
        s.setParameter(OBSynth::Polyphony, c.polyphony);
        s.setParameter(OBSynth::UnisonVoices, static_cast<float>(c.unison - 1) / 7.0f);
        EXPECT_EQ(s.polyphony, c.voices) << c.polyphony << " x unison " << c.unison;
        EXPECT_EQ(s.unisonVoices, c.unison);
    }
    s.setParameter(OBSynth::Polyphony, 0.0f);
    EXPECT_TRUE(s.monoLegato);
    EXPECT_TRUE(s.monoFallback);
}

TEST(OBSynthMapping, SettingsTakeTheirFormulas)
{
    ObHost h;
    OBSynth& s = h.synth();
    EXPECT_FLOAT_EQ(s.outputVolume, 12.0f);
    s.setParameter(OBSynth::Osc2LFO, 1.0f);
    EXPECT_EQ(s.osc2LfoFactor, 1.0f / 1024.0f);
    s.setParameter(OBSynth::Osc2LFO, 0.0f);
    EXPECT_EQ(s.osc2LfoFactor, 1.0f);
    EXPECT_EQ(s.getGlobalLfo().scale, 2.0f); // "Both" by default
    EXPECT_EQ(s.getGlobalLfo().offset, -1.0f);
    s.setParameter(OBSynth::GlobalLfoDirection, 0.0f);
    EXPECT_EQ(s.getGlobalLfo().scale, 1.0f);
    EXPECT_EQ(s.getGlobalLfo().offset, 0.0f);
    EXPECT_FLOAT_EQ(s.outputGain, 1.0f); // 1 / (1 + v), unison off
    s.setParameter(OBSynth::UnisonVoices, 1.0f);
    EXPECT_FLOAT_EQ(s.outputGain, 0.5f);
    s.setParameter(OBSynth::UnisonVoices, 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(s.outputGain, 1.0f / (1.0f + 3.0f / 7.0f));
}

TEST(OBSynthMapping, DisabledRouteReadsZeroAndEnablingPicksUpTheAmount)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(143, 1.0f); // Lfo->Cutoff amount, bipolar
    EXPECT_EQ(s.route(143), 0.0f);
    s.setParameter(129, 1.0f);
    EXPECT_EQ(s.route(143), 1.0f);
    // Cross-modulation scales with the global amount.
    s.setParameter(95, 1.0f);
    s.setParameter(104, 0.8f);
    EXPECT_FLOAT_EQ(s.route(104), 0.8f);
    s.setParameter(OBSynth::XModGlobalAmount, 0.5f);
    EXPECT_FLOAT_EQ(s.route(104), 0.4f);
    // Levels are doubled bipolar.
    s.setParameter(125, 1.0f);
    s.setParameter(139, 1.0f);
    EXPECT_FLOAT_EQ(s.route(139), 2.0f);
}

TEST(OBSynthMapping, GlideTimeModeChangesOnlyTheText)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::GlideTime, 0.5f);
    const float factor = s.glideTimeFactor;
    EXPECT_STREQ(s.getParameterInfo(OBSynth::GlideTime)->type->getUnit(), "s/oct");
    s.setParameter(OBSynth::GlideTimeMode, 1.0f);
    EXPECT_STREQ(s.getParameterInfo(OBSynth::GlideTime)->type->getUnit(), "s");
    EXPECT_EQ(s.getParameter(OBSynth::GlideTime), 0.5f);
    EXPECT_EQ(s.glideTimeFactor, factor);
    EXPECT_EQ(s.glideFixedTime, 1);
}

// Engine ----

TEST(OBSynthEngine, HalfBandDecimatorPassesDcAtUnityGain)
{
    OBSynth::HalfBand hb;
    float in[64], outL[32], outR[32];
    for (float& x : in)
        x = 1.0f;
    hb.process(in, in, outL, outR, 32);
    EXPECT_NEAR(outL[31], 1.0f, 1e-6f);
    EXPECT_NEAR(outR[31], 1.0f, 1e-6f);
    float sum = 0.0f;
    for (const float t : OBSynth::halfBandTaps)
        sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(OBSynthEngine, SpanInWhichTheLastVoiceFinishesStillAnswersTrue)
{
    ObHost h;
    OBSynth& s = h.synth();
    h.note(57, 100);
    h.render();
    ASSERT_EQ(s.activeVoiceCount(), 1u);
    s.activeVoice(0)->noteOff(Olvex::J5M::J5NoteOn{});
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    bool finishedSeen = false;
    for (int k = 0; k < 100 && !finishedSeen; ++k)
    {
        const bool rendered = s.renderVoices(nullptr, out, 512, 0);
        EXPECT_TRUE(rendered);
        finishedSeen = s.activeVoice(0)->finished;
    }
    ASSERT_TRUE(finishedSeen) << "the release never ended";
    EXPECT_FALSE(s.renderVoices(nullptr, out, 512, 0));
}

TEST(OBSynthEngine, SpanLongerThanTheBlockRendersInParts)
{
    ObHost h(44100.0f, 256);
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::Oversampling, 1.0f); // x4: buffers of 1024 internal frames
    h.note(57, 100);
    h.render(256);
    std::vector<float> l(2048), r(2048);
    float* out[2] = {l.data(), r.data()};
    EXPECT_TRUE(s.renderVoices(nullptr, out, 2048, 0));
    float tail = 0.0f;
    for (std::size_t i = 1024; i < 2048; ++i)
        tail = std::max(tail, std::fabs(l[i]));
    EXPECT_GT(tail, 0.01f) << "frames beyond the block size stayed silent";
}

TEST(OBSynthEngine, ControllersAndPitch)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::Oversampling, 0.5f);
    EXPECT_EQ(s.oversampling, 2);
    const float scale = s.pitchIncrementScale;
    EXPECT_FLOAT_EQ(scale, 1.0f / (44100.0f * 2.0f));
    s.resetAllControllers();
    EXPECT_FLOAT_EQ(s.pitchIncrementScale, scale);
    Olvex::J5M::J5MIDICC cc;
    cc.kind = 0xB0;
    cc.controller = 1;
    cc.value = 127;
    s.controllerChange(cc);
    EXPECT_EQ(s.getParameter(OBSynth::ModWheelParameter), 1.0f);
    // The pedal with the arpeggiator on latches it without holding the voices.
    s.setParameter(OBSynth::ArpeggiatorOn, 1.0f);
    s.setSustain(true);
    EXPECT_EQ(s.getParameter(OBSynth::ArpeggiatorHold), 1.0f);
    EXPECT_TRUE(s.arpeggiator().hold);
    EXPECT_FALSE(s.getSustain());
}

TEST(OBSynthEngine, GlobalLfoRestartsOnlyWhenNoVoiceSounds)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.getGlobalLfo().phase = 0.3f;
    h.note(60, 100);
    EXPECT_EQ(s.getGlobalLfo().phase, -1.0f);
    h.render();
    const float running = s.getGlobalLfo().phase;
    h.note(64, 100);
    EXPECT_EQ(s.getGlobalLfo().phase, running) << "a note-on while a voice sounds restarted the LFO";
}

TEST(OBSynthMapping, RandomShapeDrawsOnlyOnAChangeAndBendRangesReachThePatch)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::GlobalLfoShape, 5.0f / 7.0f); // RND1
    const float drawn = s.getGlobalLfo().randomCurrent;
    const float previous = s.getGlobalLfo().randomPrevious;
    s.setParameter(OBSynth::GlobalLfoShape, 5.0f / 7.0f);
    EXPECT_EQ(s.getGlobalLfo().randomCurrent, drawn);
    EXPECT_EQ(s.getGlobalLfo().randomPrevious, previous);
    // The default bend range of one semitone reaches the patch as 1/24.
    EXPECT_FLOAT_EQ(h.patch.patchParameters[26], 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(h.patch.patchParameters[27], 1.0f / 24.0f);
    s.setParameter(OBSynth::PitchBendUpRange, 1.0f);
    EXPECT_FLOAT_EQ(h.patch.patchParameters[26], 0.5f);
}

TEST(OBSynthEngine, ArpeggiatorConsumesHostKeys)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::ArpeggiatorOn, 1.0f);
    h.note(60, 100);
    h.note(64, 100);
    EXPECT_EQ(s.arpeggiator().heldCount(), 2);
    EXPECT_EQ(s.activeVoiceCount(), 0u);
    for (int b = 0; b < 40; ++b)
        h.render();
    EXPECT_GT(h.driver.ledger().granted, 0); // the arpeggiator's notes reached the voices
}

// Sequencer and arpeggiator control ----

TEST(OBSynthSequencer, ArpeggiatorAndSequencerExcludeEachOther)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::StepSequencerOn, 1.0f);
    h.note(60, 100);
    h.render();
    ASSERT_GE(s.activeVoiceCount(), 1u);
    s.setParameter(OBSynth::ArpeggiatorOn, 1.0f);
    EXPECT_EQ(s.getParameter(OBSynth::StepSequencerOn), 0.0f);
    EXPECT_FALSE(s.sequencer().running);
    for (std::uint64_t i = 0; i < s.activeVoiceCount(); ++i)
        EXPECT_TRUE(s.activeVoice(i)->finished) << "voice " << i << " still sounds";
    s.setParameter(OBSynth::StepSequencerOn, 1.0f);
    EXPECT_EQ(s.getParameter(OBSynth::ArpeggiatorOn), 0.0f);
    EXPECT_FALSE(s.arpeggiator().on);
}

TEST(OBSynthSequencer, NotesWithinTheChordWindowFillLanes)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::StepSequencerRecord, 1.0f);
    ASSERT_TRUE(s.sequencer().running && s.sequencer().recordMode);
    h.note(60, 100, 0);
    h.note(64, 90, 441);
    h.note(67, 80, 882);
    const auto& lanes = s.sequencer().lanes;
    EXPECT_EQ(lanes[0].steps[0].note, 60);
    EXPECT_EQ(lanes[1].steps[0].note, 64);
    EXPECT_EQ(lanes[2].steps[0].note, 67);
    EXPECT_EQ(lanes[1].steps[0].velocity, 90);
    EXPECT_EQ(s.getParameter(288 + 32), OBSynthTypes::get().stepNote->indexToNormalised(64));
    EXPECT_EQ(s.getParameter(OBSynth::FirstEnableRow + 64), 1.0f);
}

TEST(OBSynthSequencer, ResetThenFiveRecordedNotesSetsTheLength)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::StepSequencerClear, 1.0f);
    EXPECT_EQ(s.getParameter(300), 1.0f);
    s.setParameter(OBSynth::StepSequencerRecord, 1.0f);
    for (int n = 0; n < 5; ++n)
    {
        h.note(60 + n, 100);
        s.releaseFinishedVoices(3000); // past the 50 ms window: the next step
    }
    EXPECT_EQ(s.sequencer().currentStep, 5);
    s.setParameter(OBSynth::StepSequencerRecord, 0.0f);
    EXPECT_EQ(s.sequencer().length, 5);
    const auto* steps = s.getParameterInfo(OBSynth::StepSequencerNumPlaybackSteps)->type;
    EXPECT_EQ(steps->normalisedToIndex(s.getParameter(OBSynth::StepSequencerNumPlaybackSteps)), 5);
}

TEST(OBSynthSequencer, ShiftLeftRotatesTheFirstLengthSteps)
{
    ObHost h;
    OBSynth& s = h.synth();
    const auto* noteType = OBSynthTypes::get().stepNote.get();
    for (int k = 0; k < 5; ++k)
        s.setParameter(288 + k, noteType->indexToNormalised(60 + k));
    s.setParameter(OBSynth::FirstGateRow, 1.0f);
    s.setParameter(OBSynth::StepSequencerNumPlaybackSteps, 2.0f / 30.0f); // 4
    ASSERT_EQ(s.sequencer().length, 4);
    s.setParameter(OBSynth::StepSequencerTimeShiftLeft, 1.0f);
    const auto& lane = s.sequencer().lanes[0];
    EXPECT_EQ(lane.steps[0].note, 61);
    EXPECT_EQ(lane.steps[1].note, 62);
    EXPECT_EQ(lane.steps[2].note, 63);
    EXPECT_EQ(lane.steps[3].note, 60);
    EXPECT_EQ(lane.steps[4].note, 64);
    EXPECT_EQ(s.getParameter(OBSynth::FirstGateRow + 3), 1.0f);
    EXPECT_EQ(s.getParameter(OBSynth::FirstGateRow), OBSynthTable::gateDefault);
    EXPECT_TRUE(s.sequencer().stopPending);
    s.idle();
    EXPECT_EQ(s.getParameter(OBSynth::StepSequencerTimeShiftLeft), 0.0f); // a momentary button
}

TEST(OBSynthSequencer, PlaybackPlaysThePatternThroughTheVoices)
{
    ObHost h;
    OBSynth& s = h.synth();
    const auto* noteType = OBSynthTypes::get().stepNote.get();
    s.setParameter(OBSynth::ArpeggiatorStepSeqSyncToDaw, 0.0f); // free-running, no transport needed
    s.setParameter(OBSynth::ArpeggiatorSync, 0.0f);
    s.setParameter(OBSynth::ArpeggiatorSpeed, 0.5f);
    s.setParameter(288, noteType->indexToNormalised(60));
    s.setParameter(289, noteType->indexToNormalised(64));
    s.setParameter(OBSynth::StepSequencerOn, 1.0f);
    s.setParameter(OBSynth::StepSequencerPlayback, 1.0f);
    ASSERT_TRUE(s.sequencer().running);
    for (int b = 0; b < 200; ++b)
        h.render();
    EXPECT_GT(h.driver.ledger().granted, 2) << "the pattern's notes did not reach the voices";
    s.setParameter(OBSynth::StepSequencerOn, 0.0f);
    s.setParameter(OBSynth::StepSequencerPlayback, 0.0f);
    for (int b = 0; b < 200; ++b)
        h.render();
    EXPECT_TRUE(h.driver.ledger().balanced()) << h.driver.ledger().granted << " granted, " << h.driver.ledger().returned
                                              << " returned";
}

TEST(OBSynthSequencer, TransportResyncFindsTheStep)
{
    ObHost h;
    OBSynth& s = h.synth();
    h.patch.info.songPosition = 2.5;
    h.patch.info.samplesPerBeat = 22050.0;
    s.sequencer().stepLength = 11025;
    s.sequencer().length = 16;
    s.tempoChanged(4, 0.0);
    EXPECT_EQ(s.sequencer().currentStep, 6);
}

TEST(OBSynthSequencer, LockedPatternSurvivesAStateLoad)
{
    for (const bool locked : {true, false})
    {
        ObHost h;
        OBSynth& s = h.synth();
        const auto* noteType = OBSynthTypes::get().stepNote.get();
        s.setParameter(OBSynth::StepSequencerLocked, locked ? 1.0f : 0.0f);
        s.setParameter(300, noteType->indexToNormalised(60));
        ASSERT_TRUE(s.setData(Olvex::J5M::fourCC("opbs"), nullptr, 0));
        s.setParameter(300, noteType->indexToNormalised(72));
        s.setParameter(OBSynth::OutputVolume, 0.25f);
        ASSERT_TRUE(s.setData(Olvex::J5M::fourCC("opas"), nullptr, 0));
        EXPECT_EQ(noteType->normalisedToIndex(s.getParameter(300)), locked ? 60 : 72) << "locked " << locked;
        EXPECT_EQ(s.sequencer().lanes[0].steps[12].note, locked ? 60 : 72);
        EXPECT_EQ(s.getParameter(OBSynth::OutputVolume), 0.25f); // other rows load normally
    }
}

// Voice ----

OBSynthEnvSettings envSettings(int mode)
{
    OBSynthEnvSettings s;
    s.mode = mode;
    s.attack = 0.01f;
    s.decay = 0.01f;
    s.sustain = 0.5f;
    s.release = 0.01f;
    return s;
}

TEST(OBSynthVoice, OneShotRunsThroughAndLoopRepeats)
{
    OBSynthEnvelope oneShot;
    oneShot.apply(envSettings(2), 1000.0f); // 10 samples a segment
    oneShot.start();
    float out[200];
    oneShot.render(out, 5);
    // A voice's note-off leaves a one-shot envelope running: it ends by itself.
    oneShot.render(out, 100);
    EXPECT_TRUE(oneShot.finished);
    OBSynthEnvelope loop;
    loop.apply(envSettings(1), 1000.0f);
    loop.start();
    loop.render(out, 200);
    EXPECT_FALSE(loop.finished);
    int peaks = 0;
    for (int i = 0; i < 200; ++i)
        peaks += out[i] == 1.0f;
    EXPECT_GE(peaks, 5) << "the loop did not repeat";
    loop.release();
    loop.render(out, 50);
    EXPECT_TRUE(loop.finished);
    EXPECT_EQ(out[49], 0.0f);
}

TEST(OBSynthVoice, KilledLoopVoiceEnds)
{
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::Env1Mode, 0.5f); // LOOP
    h.note(60, 100);
    h.render();
    ASSERT_EQ(s.activeVoiceCount(), 1u);
    s.activeVoice(0)->kill(); // stolen while its key is held
    for (int b = 0; b < 20; ++b)
        h.render();
    EXPECT_EQ(s.activeVoiceCount(), 0u) << "the stolen voice kept looping";
    EXPECT_TRUE(h.driver.ledger().balanced());
}

TEST(OBSynthVoice, SyncedLoopLastsItsDivision)
{
    ObHost h;
    OBSynth& s = h.synth();
    h.patch.info.setTempo(120.0);
    s.applyTempo();
    s.setParameter(OBSynth::Env1Mode, 0.5f);          // LOOP
    s.setParameter(38, 11.0f / 17.0f);                // "4": one beat
    OBSynthEnvSettings e;
    s.voice(0).computeEnvSettings(0, e);
    OBSynthEnvelope env;
    env.apply(e, 44100.0f);
    const std::int64_t total = env.delaySamples + env.attackSamples + env.decaySamples + env.releaseSamples;
    EXPECT_NEAR(static_cast<double>(total), 22050.0, 4.0);
}

TEST(OBSynthVoice, GlideFollowsItsMode)
{
    ObHost h;
    OBSynth& s = h.synth();
    Olvex::J5M::J5NoteOn ev;
    ev.kind = 0x10;
    ev.key = 69;
    ev.velocity = 100;
    struct Case { float mode; std::int64_t sinceNoteOn; bool stole; float from; bool glides; const char* what; };
    const Case cases[] = {
        {2.0f / 3.0f, 500, false, 220.0f, false, "All: within the threshold of the previous note"},
        {2.0f / 3.0f, 2000, false, 220.0f, true, "All: past the threshold"},
        {1.0f, 2000, false, 220.0f, false, "Poly: no voice was stolen"},
        {1.0f, 2000, true, 220.0f, true, "Poly: the note stole a voice"},
        {2.0f / 3.0f, 2000, false, 0.0f, false, "a first note never glides"},
        {0.0f, 2000, true, 220.0f, false, "Off"},
    };
    s.setParameter(OBSynth::GlideTime, 0.5f);
    s.setParameter(OBSynth::GlideThreshold, std::sqrt(1000.0f / 44100.0f / 0.5f)); // about 1000 frames
    for (const Case& c : cases)
    {
        s.setParameter(OBSynth::GlideMode, c.mode);
        s.framesSinceNoteOn = c.sinceNoteOn;
        s.voiceStolen = c.stole;
        s.lastGlideFrequency = c.from;
        s.lastGlideNote = 57.0f;
        OBSynth::Voice& v = s.voice(5);
        v.noteOn(ev);
        EXPECT_EQ(v.glideSamplesLeft > 0, c.glides) << c.what;
        if (c.glides)
            EXPECT_NEAR(v.glideRatio, 220.0f / v.targetFrequency, 1e-4f) << c.what;
        else
            EXPECT_EQ(v.glideRatio, 1.0f) << c.what;
    }
}

/** Steady-state peak of a sine of hz through the filter at a 1 kHz cutoff, 48 kHz. */
float filterGain(float hz, float mode, float pole)
{
    Olvex::J5M::OBSynthFilter f;
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = f.process(0.25f * std::sin(6.2831853f * hz * static_cast<float>(i) / 48000.0f), 1000.0f / 48000.0f,
                                  0.0f, mode, 0.0f, pole);
        if (i > 24000)
            peak = std::max(peak, std::fabs(y));
    }
    return peak / 0.25f;
}

TEST(OBSynthVoice, FilterModesAndPoles)
{
    struct Case { float hz, mode, pole, low, high; const char* what; };
    const Case cases[] = {
        {1000.0f, 0.5f, 0.0f, 0.0f, 0.05f, "notch at the cutoff"},
        {100.0f, 0.5f, 0.0f, 0.9f, 1.1f, "notch passes lows"},
        {10000.0f, 0.5f, 0.0f, 0.9f, 1.1f, "notch passes highs"},
        {100.0f, 0.0f, 0.0f, 0.9f, 1.1f, "low-pass passes lows"},
        {8000.0f, 0.0f, 0.0f, 0.0f, 0.03f, "2-pole low-pass: about -36 dB three octaves up"},
        {8000.0f, 0.0f, 1.0f, 0.0f, 0.001f, "4-pole low-pass: about -72 dB"},
        {100.0f, 1.0f, 0.0f, 0.0f, 0.03f, "high-pass cuts lows"},
        {10000.0f, 1.0f, 0.0f, 0.9f, 1.1f, "high-pass passes highs"},
    };
    for (const Case& c : cases)
    {
        const float gain = filterGain(c.hz, c.mode, c.pole);
        EXPECT_GE(gain, c.low) << c.what;
        EXPECT_LE(gain, c.high) << c.what;
    }
}

TEST(OBSynthVoice, CurvesPanLawAndKeyboardFollow)
{
    EXPECT_FLOAT_EQ(OBSynthEnvelope::curveValue(0, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(OBSynthEnvelope::curveValue(1, 0.5f), 0.5f);
    float l = 0.0f, r = 0.0f;
    OBSynth::panLaw(0.5f, l, r);
    EXPECT_FLOAT_EQ(l, 0.6875f);
    EXPECT_FLOAT_EQ(r, 0.6875f);
    OBSynth::panLaw(0.0f, l, r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 0.0f);
    ObHost h;
    OBSynth& s = h.synth();
    s.setParameter(OBSynth::Osc2KeyboardFollow, 0.0f);
    OBSynth::Voice& v = s.voice(0);
    for (const float f : {110.0f, 880.0f})
    {
        v.targetFrequency = f;
        v.computeTargets(true);
        EXPECT_NEAR(v.frequencyTarget[1] * s.fsi(), 329.62753f, 1e-3f);
    }
}
} // namespace
