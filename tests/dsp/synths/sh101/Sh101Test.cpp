// Sh101 table, parameter mapping, events, envelope and the sequencer and arpeggiator controls.

#include "dsp/core/xvDSP.h"
#include "dsp/synths/sh101/Sh101.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::xvEvent;
using Olvex::J5M::SH101::Sh101;
using Olvex::J5M::SH101::Sh101Envelope;

struct Sh101Host
{
    TestPatch patch;
    BlockDriver driver;
    Sh101& synth;
    std::vector<float> left, right;

    explicit Sh101Host(float rate = 48000.0f, int block = 512)
        : driver(patch, "SH101", rate, block), synth(*static_cast<Sh101*>(driver.dsp()))
    {
    }
    void render(const std::vector<TimedEvent>& events, std::int64_t frames) { driver.render(events, frames, left, right); }
    std::string text(int index)
    {
        char buffer[64] = {};
        synth.getParameterInfo(index)->type->getValueText(buffer, sizeof buffer, synth.getParameter(index));
        return buffer;
    }
    int event(const xvEvent& e) { return synth.processEvent(&e); }
    /** Through the template path, then the host's idle (buttons spring back). */
    void set(int index, float value)
    {
        synth.setParameter(index, value);
        synth.idle();
    }
    int stepShown() { return static_cast<int>(synth.getParameterInfo(Sh101::pSeqCurrentStep)->type->normalisedToValue(synth.getParameter(Sh101::pSeqCurrentStep))); }
    int lengthShown() { return static_cast<int>(synth.getParameterInfo(Sh101::pSeqPlaybackSteps)->type->normalisedToValue(synth.getParameter(Sh101::pSeqPlaybackSteps))); }
};

float noteValue(int note) { return static_cast<float>(note) / 129.0f; }

TEST(Sh101Table, RowsAreBuiltPerInstanceAndRangeChecked)
{
    Sh101Host a, b;
    EXPECT_EQ(a.synth.getCount(1), 452);
    EXPECT_STREQ(a.synth.getParameterInfo(51)->label, "Note 1");
    EXPECT_STREQ(a.synth.getParameterInfo(51)->id, "51");
    EXPECT_STREQ(a.synth.getParameterInfo(306)->label, "Gate 128");
    EXPECT_STREQ(a.synth.getParameterInfo(307)->label, "Step 1");
    EXPECT_STREQ(a.synth.getParameterInfo(441)->label, "Reserved");
    EXPECT_STREQ(a.synth.getParameterInfo(440)->id, "LofiDryWet");
    EXPECT_EQ(a.synth.getParameterInfo(-1), nullptr);
    EXPECT_EQ(a.synth.getParameterInfo(452), nullptr);
    EXPECT_EQ(a.synth.getParameterInfo(1000000), nullptr);
    // "LfoSync" exchanges row 7's type in its own instance only, and tells the observer.
    const int before = a.driver.ledger().countOf(3);
    a.synth.setParameter(Sh101::pLfoSync, 1.0f);
    EXPECT_EQ(a.driver.ledger().countOf(3), before + 1);
    a.synth.setParameter(Sh101::pLfoSpeed, 10.0f / 17.0f);
    EXPECT_EQ(a.text(Sh101::pLfoSpeed), "4");
    EXPECT_NE(a.synth.getParameterInfo(7)->type, b.synth.getParameterInfo(7)->type);
    a.synth.setParameter(Sh101::pLfoSync, 0.0f);
    EXPECT_EQ(a.synth.getParameterInfo(7)->type, b.synth.getParameterInfo(7)->type);
    // Special texts.
    EXPECT_EQ(a.text(Sh101::pDecimator), "OFF");
    a.synth.setParameter(Sh101::pFirstGate, 1.0f);
    EXPECT_EQ(a.text(Sh101::pFirstGate), "Legato");
    EXPECT_EQ(a.text(Sh101::pSubType), "1");
    a.synth.setParameter(Sh101::pSubType, 0.0f);
    EXPECT_EQ(a.text(Sh101::pSubType), "2 narrow");
    EXPECT_TRUE(a.synth.isTempoSyncable(51));
    EXPECT_FALSE(a.synth.isTempoSyncable(34));
}

TEST(Sh101Mapping, SoundParametersSetTheEngineFields)
{
    Sh101Host h;
    Sh101& s = h.synth;
    struct Case
    {
        int index;
        float value;
        const float* field;
        float expected;
        const char* what;
    } cases[] = {
        {Sh101::pOscSaw, 0.5f, &s.sawLevel, 0.875f * 0.188125f, "Saw 0.5"},
        {Sh101::pOscSaw, 1.0f, &s.sawLevel, 1.0f, "Saw 1"},
        {Sh101::pOscPulse, 1.0f, &s.pulseLevel, 0.75f, "Pulse 1"},
        {Sh101::pSubLevel, 1.0f, &s.subLevel, 0.47f, "Sub 1"},
        {Sh101::pLfoPitch, 0.5f, &s.lfoPitchDepth, 0.76f * 0.125f, "LFO pitch"},
        {Sh101::pVcfEnvAmount, 0.5f, &s.envCutoffDepth, 0.663f * 0.25f, "env amount"},
        {Sh101::pVcfCutoff, 1.0f, &s.controlTargets[0], 0.94332474f, "cutoff"},
        {Sh101::pVcfReso, 1.0f, &s.controlTargets[1], 0.828f, "resonance"},
        {Sh101::pNoiseLevel, 0.0f, &s.noiseLevel, 0.001f, "noise 0 at resonance 1"},
        {Sh101::pDecimator, 1.0f, &s.decimation, 32.0f, "decimation"},
        {Sh101::pBitCrush, 1.0f, &s.crushScale, 4.0f, "crush at 1"},
        {Sh101::pGlobalTranspose, 1.0f, &s.transposeFactor, 4.0f, "transpose +24"},
        {Sh101::pVcoRange, 0.0f, &s.vcoRangeFactor, 0.25f, "16'"},
        {Sh101::pSubType, 0.0f, &s.subPulseWidth, 0.75f, "2 narrow width"},
        {Sh101::pSubType, 0.0f, &s.subRatio, 0.25f, "2 narrow ratio"},
        {Sh101::pSubType, 1.0f, &s.subRatio, 0.5f, "1 ratio"},
        {Sh101::pSubType, 1.0f, &s.subBlepScale, 2.0f, "1 correction"},
    };
    for (const Case& c : cases)
    {
        s.setParameter(c.index, c.value);
        EXPECT_NEAR(*c.field, c.expected, 1e-5f * std::fabs(c.expected) + 1e-7f) << c.what;
    }
    // "PWM Source" "Env" with "Pulse Width" 0.4: only the envelope depth.
    s.setParameter(Sh101::pPulseWidth, 0.4f);
    s.setParameter(Sh101::pPwmSource, 0.0f);
    EXPECT_FLOAT_EQ(s.pwmEnvDepth, 0.4f);
    EXPECT_EQ(s.pwmManual, 0.0f);
    EXPECT_EQ(s.pwmLfoDepth, 0.0f);
    s.setParameter(Sh101::pVcaMode, 0.0f);
    EXPECT_EQ(s.vcaGains[0], 0.0f);
    EXPECT_EQ(s.vcaGains[1], 1.0f);
}

// Volume 1.0 scales by 0.25, and lo-fi with both amounts 0 changes nothing.
TEST(Sh101Mapping, OutputStageVolumeAndNeutralLofi)
{
    const std::vector<TimedEvent> events{{0, noteStart(57, 100)}, {20000, noteStop(57)}};
    auto renderWith = [&](float volume, bool lofi) {
        Sh101Host h;
        setRandomSeedForThread(3);
        h.synth.setParameter(Sh101::pOutputVolume, volume);
        h.synth.setParameter(Sh101::pLofiOnOff, lofi ? 1.0f : 0.0f);
        h.render(events, 24000);
        EXPECT_EQ(h.left, h.right);
        return h.left;
    };
    const std::vector<float> full = renderWith(1.0f, false), quarter = renderWith(0.25f, false), lofi = renderWith(1.0f, true);
    EXPECT_EQ(full, lofi);
    float peak = 0.0f;
    for (std::size_t i = 0; i < full.size(); ++i)
    {
        EXPECT_NEAR(quarter[i], full[i] * 0.25f, 1e-6f) << i;
        peak = std::max(peak, std::fabs(full[i]));
    }
    EXPECT_GT(peak, 0.05f);
}

TEST(Sh101Events, ControllersBendAndTheArpeggiatorTakingKeys)
{
    Sh101Host h;
    Sh101& s = h.synth;
    std::vector<TimedEvent> none;
    h.event(raw(0x40, 1, 127));
    h.event(raw(0x40, 64, 127));
    h.event(raw(0x40, 7, 0)); // any other controller: nothing
    h.event(pitchBend(0.5f, 2, 2));
    h.render(none, 512);
    EXPECT_FLOAT_EQ(s.modWheel, 1.0f);
    EXPECT_GT(s.getParameter(Sh101::pArpHold), 0.5f);
    EXPECT_FLOAT_EQ(s.bendSemitones, 1.0f);
    EXPECT_FLOAT_EQ(s.getParameter(Sh101::pOutputVolume), 0.25f);
    // With an arpeggiator mode on, a key is answered without a direct note.
    s.setParameter(Sh101::pArpUp, 1.0f);
    // The arpeggiator may sound the first key at once, through its own queue, never the key's.
    EXPECT_EQ(h.event(noteStart(60, 100)), 1);
    EXPECT_EQ(s.getNoteQueue().nextTime(), Olvex::J5M::QueueInterface::noEventTime);
    EXPECT_EQ(s.arpeggiator().heldCount(), 1);
    // "Arp Down" turns "Arp Up" off and switches the mode.
    s.setParameter(Sh101::pArpDown, 1.0f);
    EXPECT_EQ(s.getParameter(Sh101::pArpUp), 0.0f);
    EXPECT_EQ(s.arpeggiator().mode, 2);
    EXPECT_TRUE(s.arpeggiator().on);
    EXPECT_EQ(h.event(noteStop(60)), 1);
}

// "Lfo" trigger at 1 Hz: a held note sounds in the first half of every LFO cycle.
TEST(Sh101Events, LfoTriggerGatesAHeldNoteEverySecond)
{
    Sh101Host h;
    Sh101& s = h.synth;
    const float oneHz = s.getParameterInfo(Sh101::pLfoSpeed)->type->textToNormalised("1", 0.0f);
    s.setParameter(Sh101::pLfoSpeed, oneHz);
    s.setParameter(Sh101::pVcaEnvTrig, 0.0f);
    s.setParameter(Sh101::pEnvAttack, 0.0f);
    s.setParameter(Sh101::pEnvRelease, 0.0f);
    h.render({{0, noteStart(57, 100)}}, 3 * 48000);
    const std::vector<float> env = rmsEnvelope(h.left.data(), h.left.size(), 4800); // 0.1 s windows
    for (int second = 0; second < 3; ++second)
    {
        EXPECT_GT(env[second * 10 + 2], 0.01f) << "second " << second;
        EXPECT_LT(env[second * 10 + 7], env[second * 10 + 2] * 0.01f) << "second " << second;
    }
}

TEST(Sh101Envelope, SegmentsCurvesAndRetriggerAtFullLevel)
{
    EXPECT_FLOAT_EQ(Sh101Envelope::curveFor(0, 44), 0.99f);
    EXPECT_FLOAT_EQ(Sh101Envelope::curveFor(0, 44100), 1.0f - 100.0f / 44100.0f * 0.01f);
    Sh101Envelope e;
    const float settings[4] = {0.001f, 0.5f, 0.01f, 0.01f};
    e.configure(settings, 44100.0f);
    EXPECT_EQ(e.segmentFrames[0], 44);
    e.start();
    std::vector<float> out(45);
    e.render(out.data(), 45);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[44], 1.0f); // the attack ends exactly at its last frame
    EXPECT_EQ(e.stage, 1);
    // Sustain 1.0 and a retrigger at level 1: no attack, the decay starts at once.
    const float full[4] = {0.5f, 1.0f, 0.01f, 0.01f};
    Sh101Envelope f;
    f.configure(full, 44100.0f);
    f.start();
    std::vector<float> buffer(44100);
    f.render(buffer.data(), 44100);
    ASSERT_EQ(f.stage, 2);
    f.trigger();
    EXPECT_EQ(f.value, 1.0f);
    EXPECT_EQ(f.remaining, 0);
    f.render(buffer.data(), 2);
    EXPECT_EQ(f.stage, 1);
    // The release ends at silence with the gate off.
    f.release(false);
    f.render(buffer.data(), 44100);
    EXPECT_TRUE(f.done);
    EXPECT_EQ(buffer[44099], 0.0f);
}

// Sequencer ----

TEST(Sh101Sequencer, RecordingKeysWritesStepsAndLength)
{
    Sh101Host h;
    Sh101& s = h.synth;
    h.set(Sh101::pSeqRecord, 1.0f);
    EXPECT_TRUE(s.stepSequencer().recordMode);
    for (const int key : {57, 60, 64})
    {
        h.event(noteStart(key, 100));
        h.event(noteStop(key));
    }
    EXPECT_EQ(h.stepShown(), 4);
    h.set(Sh101::pSeqRecord, 0.0f);
    EXPECT_EQ(h.lengthShown(), 3);
    EXPECT_EQ(s.stepSequencer().length, 3);
    EXPECT_EQ(s.stepSequencer().lanes[0].steps[1].note, 60);
    EXPECT_NEAR(s.getParameter(Sh101::pFirstNote + 2), noteValue(64), 1e-6f);
    // Reset, then record on and off without keys: two playback steps.
    h.set(Sh101::pSeqClear, 1.0f);
    EXPECT_EQ(s.getParameter(Sh101::pSeqClear), 0.0f) << "the button springs back at idle";
    EXPECT_EQ(s.stepSequencer().lanes[0].steps[0].note, 129);
    h.set(Sh101::pSeqRecord, 1.0f);
    h.set(Sh101::pSeqRecord, 0.0f);
    EXPECT_EQ(s.stepSequencer().length, 2);
    // An arpeggiator button stops recording.
    h.set(Sh101::pSeqRecord, 1.0f);
    h.set(Sh101::pArpUpDown, 1.0f);
    EXPECT_EQ(s.getParameter(Sh101::pSeqRecord), 0.0f);
    EXPECT_FALSE(s.stepSequencer().running);
}

TEST(Sh101Sequencer, ShiftsRotateTheFirstLengthSteps)
{
    Sh101Host h;
    Sh101& s = h.synth;
    const int notes[4] = {57, 59, 60, 62}; // A B C D
    for (int i = 0; i < 4; ++i)
        h.set(Sh101::pFirstNote + i, noteValue(notes[i]));
    h.set(Sh101::pFirstNote + 4, noteValue(70));
    h.set(Sh101::pSeqPlaybackSteps, 2.0f / 126.0f); // 4 steps
    ASSERT_EQ(s.stepSequencer().length, 4);
    h.set(Sh101::pSeqShiftLeft, 1.0f);
    const int left[5] = {59, 60, 62, 57, 70};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.stepSequencer().lanes[0].steps[i].note, left[i]) << "step " << i + 1;
    h.set(Sh101::pSeqShiftRight, 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.stepSequencer().lanes[0].steps[i].note, notes[i]) << "step " << i + 1;
    EXPECT_EQ(s.getParameter(Sh101::pSeqShiftRight), 0.0f);
    // Gate rows: exactly 1.0 is legato; just below is the scaled gate.
    h.set(Sh101::pFirstGate, 1.0f);
    EXPECT_EQ(s.stepSequencer().gate[0], 1.0f);
    h.set(Sh101::pFirstGate, 0.99999f);
    EXPECT_FLOAT_EQ(s.stepSequencer().gate[0], 0.98f * 0.99999f + 0.01f);
}

TEST(Sh101Sequencer, StepLengthFromTheDawClock)
{
    Sh101Host h; // 120 BPM, 48 kHz
    Sh101& s = h.synth;
    h.set(Sh101::pClockSource, 1.0f);
    h.set(Sh101::pStepSpeed, 10.0f / 17.0f); // "4"
    EXPECT_EQ(s.stepSequencer().stepLength, 24000);
    EXPECT_EQ(s.arpeggiator().stepFrames, 24000);
    // "LFO": one step per LFO cycle.
    h.set(Sh101::pClockSource, 0.0f);
    EXPECT_EQ(s.stepSequencer().stepLength, static_cast<std::int32_t>(1.0f / (s.lfoIncrement * 0.5f)));
}

TEST(Sh101Sequencer, KeyTransposesAPlayingSequenceWithThePlayingTransport)
{
    Sh101Host h;
    Sh101& s = h.synth;
    h.set(Sh101::pSeqPlayback, 1.0f);
    h.patch.info.playing = true;
    const auto granted = h.driver.ledger().granted;
    EXPECT_EQ(h.event(noteStart(67, 100)), 1);
    EXPECT_EQ(s.stepSequencer().transpose, 7);
    EXPECT_EQ(h.driver.ledger().granted, granted) << "the key is not played";
}

// A state load stages values between 'opbs' and 'opas' and applies them once; with "StepSeq
// Locked" on, the sequence, its length and position survive the load.
TEST(Sh101Sequencer, StateLoadStagesValuesAndALockedPatternSurvives)
{
    const auto opbs = fourcc("opbs"), opas = fourcc("opas");
    for (const bool locked : {false, true})
    {
        Sh101Host h;
        Sh101& s = h.synth;
        h.set(Sh101::pFirstNote, noteValue(62));
        h.set(Sh101::pSeqPlaybackSteps, 6.0f / 126.0f);
        h.set(Sh101::pSeqLocked, locked ? 1.0f : 0.0f);
        ASSERT_TRUE(s.setData(opbs, nullptr, 0));
        s.setParameter(Sh101::pFirstNote, noteValue(48));
        s.setParameter(Sh101::pSeqPlaybackSteps, 0.0f);
        s.setParameter(Sh101::pOscPulse, 1.0f);
        EXPECT_EQ(s.pulseLevel, 0.0f) << "staged, not applied";
        EXPECT_EQ(s.stepSequencer().lanes[0].steps[0].note, 62);
        ASSERT_TRUE(s.setData(opas, nullptr, 0));
        EXPECT_FLOAT_EQ(s.pulseLevel, 0.75f);
        EXPECT_EQ(s.stepSequencer().lanes[0].steps[0].note, locked ? 62 : 48) << "locked " << locked;
        EXPECT_EQ(s.stepSequencer().length, locked ? 8 : 2) << "locked " << locked;
    }
}
// Portamento "All" at 0.01 s and 44.1 kHz: the glide lasts 441 frames; releasing the key
// halfway freezes it where it is.
TEST(Sh101Voice, GlideLastsItsTimeAndFreezesOnRelease)
{
    Sh101Host h(44100.0f, 1);
    Sh101& s = h.synth;
    s.setParameter(Sh101::pPortamentoMode, 0.0f);
    s.setParameter(Sh101::pPortamentoTime, 0.0f);
    const std::vector<TimedEvent> events{{0, noteStart(57, 100)}, {1000, noteStart(69, 100)}, {1100, noteStop(57)}, {1221, noteStop(69)}};
    std::vector<float> l(1), r(1);
    std::size_t next = 0;
    for (int f = 0; f < 1001; ++f)
        h.driver.renderBlock(l.data(), r.data(), 1, events.data(), events.size(), next);
    ASSERT_EQ(s.activeVoiceCount(), 1u);
    auto* v = static_cast<Sh101::Voice*>(s.activeVoice(0));
    EXPECT_EQ(v->note, 69);
    EXPECT_EQ(v->glideRemaining, 441 - 1);
    EXPECT_NEAR(v->glideOffset, -12.0f, 0.05f);
    for (int f = 0; f < 221; ++f)
        h.driver.renderBlock(l.data(), r.data(), 1, events.data(), events.size(), next);
    const float frozen = v->glideOffset;
    EXPECT_NEAR(frozen, -6.0f, 0.1f);
    for (int f = 0; f < 500; ++f)
        h.driver.renderBlock(l.data(), r.data(), 1, events.data(), events.size(), next);
    EXPECT_EQ(v->glideOffset, frozen);
}

// Resonance 1.0 gives the damping 0.344, and the band-pass feedback stays within +-1.
TEST(Sh101Voice, FullResonanceKeepsTheFeedbackBounded)
{
    Sh101Host h;
    Sh101& s = h.synth;
    s.setParameter(Sh101::pVcfReso, 1.0f);
    s.setParameter(Sh101::pNoiseLevel, 1.0f);
    s.setParameter(Sh101::pVcfCutoff, 0.5f);
    h.render({{0, noteStart(40, 127)}}, 512 * 40);
    auto* v = static_cast<Sh101::Voice*>(s.activeVoice(0));
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->k, 0.344f, 1e-5f);
    EXPECT_LE(std::fabs(v->feedback), 1.0f);
    EXPECT_EQ(scanSamples(h.left.data(), h.left.size()).nonFinite, 0);
}

// Safe forms ----

// A button value carried by a state (or left on before idle ran) does not act again when the
// parameters are re-applied.
TEST(Sh101SafeForms, ReapplyingParametersFiresNoButton)
{
    Sh101Host h;
    Sh101& s = h.synth;
    h.set(Sh101::pFirstNote, noteValue(62));
    s.xvDSP::setParameter(Sh101::pSeqClear, 1.0f); // stored without acting
    s.setStreamInfo(&h.patch.info);
    EXPECT_EQ(s.stepSequencer().lanes[0].steps[0].note, 62);
    EXPECT_EQ(s.getParameter(Sh101::pSeqClear), 0.0f);
}

// A synced LFO without a tempo keeps finite frame counts (one cycle per 2^24 frames).
TEST(Sh101SafeForms, SyncedLfoWithoutTempoStaysFinite)
{
    Sh101Host h;
    Sh101& s = h.synth;
    h.patch.info.beatsPerSample = 0.0;
    h.patch.info.samplesPerBeat = 0.0;
    s.setParameter(Sh101::pVcaEnvTrig, 0.0f);
    s.setParameter(Sh101::pLfoSync, 1.0f);
    EXPECT_TRUE(std::isfinite(s.lfoSamplesPerHalf));
    EXPECT_GT(s.stepSequencer().stepLength, 0);
    EXPECT_LE(s.stepSequencer().stepLength, 1 << 24);
    s.setParameter(Sh101::pClockSource, 1.0f);
    EXPECT_GT(s.stepSequencer().stepLength, 0);
    h.render({{0, noteStart(57, 100)}}, 4800);
    const SampleScan scan = scanSamples(h.left.data(), h.left.size());
    EXPECT_EQ(scan.nonFinite, 0);
    EXPECT_GT(scan.peak, 0.001f);
}

// Calls longer than the stream's block size render in parts of that size: the same sound.
TEST(Sh101SafeForms, CallsLongerThanTheStreamBlockRenderInParts)
{
    const std::vector<TimedEvent> events{{0, noteStart(57, 100)}, {9000, noteStop(57)}};
    auto renderIn = [&](int block) {
        Sh101Host h(48000.0f, 64);
        setRandomSeedForThread(5);
        h.driver.render(events, 20000, h.left, h.right, block);
        return h.left;
    };
    const std::vector<float> small = renderIn(64), large = renderIn(1000);
    ASSERT_EQ(small.size(), large.size());
    for (std::size_t i = 0; i < small.size(); ++i)
        ASSERT_NEAR(small[i], large[i], 1e-3f) << "frame " << i;
}

// Random settings of every sound and control parameter at three rates: finite, bounded sound.
TEST(Sh101SafeForms, RandomSettingsRenderFiniteBoundedSound)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 18; ++trial)
    {
        const float rate = trial % 3 == 0 ? 22050.0f : (trial % 3 == 1 ? 48000.0f : 96000.0f);
        Sh101Host h(rate, 256);
        for (int i = 0; i <= 50; ++i)
            if (i != Sh101::pSeqRecord && i != Sh101::pSeqClear)
                h.synth.setParameter(i, unit(rng));
        for (int i = 435; i <= 440; ++i)
            h.synth.setParameter(i, unit(rng));
        const std::vector<TimedEvent> events{{0, noteStart(36, 127)}, {1000, noteStart(60, 90)}, {2000, noteStart(96, 60)},
                                             {3000, raw(0xB0, 1, 100)}, {4000, pitchBend(-1.0f, 12, 12)}, {30000, noteStop(36)},
                                             {30000, noteStop(60)},     {30000, noteStop(96)},           {30001, raw(0xB0, 64, 0)},
                                             {30002, raw(0xB0, 123, 0)}};
        h.render(events, static_cast<std::int64_t>(rate * 3));
        const SampleScan scan = scanSamples(h.left.data(), h.left.size());
        EXPECT_EQ(scan.nonFinite, 0) << "trial " << trial;
        EXPECT_LE(scan.peak, 4.0f) << "trial " << trial;
    }
}
} // namespace
