// The vintage bassline: the shared phrase through the test host, the voice-cost grant per
// phrase, the waveform morph, events that are ignored or take the fast path, and the stages.

#include "dsp/synths/vintagebassline/VintageBassline.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::VintageBassline;
using BP = VintageBassline::Param;

const std::string basslinePhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct BasslineRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
};

BasslineRender renderBasslinePhrase(float rate, int block, float veloToAmp = 0.5f)
{
    BasslineRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(basslinePhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "VintageBassline", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    driver.dsp()->setParameter(BP::veloToAmp, veloToAmp);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    return r;
}

/** Magnitude of the frequency hz in data[begin, end) (a single DFT bin, Hann window). */
double toneMagnitude(const std::vector<float>& data, std::size_t begin, std::size_t end, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i)
    {
        const double k = static_cast<double>(i - begin);
        const double w = 0.5 - 0.5 * std::cos(6.283185307179586 * k / n);
        re += data[i] * w * std::cos(6.283185307179586 * hz * k / rate);
        im += data[i] * w * std::sin(6.283185307179586 * hz * k / rate);
    }
    return std::sqrt(re * re + im * im) / n;
}

/** A bassline on a test patch, driven one block at a time. */
struct BasslineRig
{
    explicit BasslineRig(float rate = 48000.0f, int block = 256) : driver(patch, "VintageBassline", rate, block), block(block) {}
    VintageBassline& engine() { return *static_cast<VintageBassline*>(driver.dsp()); }
    int send(const xvEvent& e, std::int32_t offset = 0)
    {
        xvEvent copy = e;
        copy.frameOffset = offset;
        return engine().processEvent(&copy);
    }
    /** Renders frames (in blocks) and returns the left channel. */
    std::vector<float> render(std::int64_t frames)
    {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(l.size());
        for (std::int64_t done = 0; done < frames;)
        {
            const std::int64_t n = std::min<std::int64_t>(block, frames - done);
            std::size_t none = 0;
            driver.renderBlock(l.data() + done, r.data() + done, n, nullptr, 0, none);
            done += n;
        }
        return l;
    }
    TestPatch patch;
    BlockDriver driver;
    int block;
};

float peakOf(const std::vector<float>& v, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

// The sound through the test host ----

TEST(VintageBasslinePhrase, PlaysInTuneEndsSilentAndReturnsItsGrant)
{
    const BasslineRender r = renderBasslinePhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // D4 stops at 2.25 s (the pedal is no hold for the bassline): below -90 dBFS within 0.25 s.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.5 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.25 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.02f);
    // One phrase without silence in between: one grant of 58, given back when the sound died.
    EXPECT_EQ(r.ledger.granted, VintageBassline::basslineCost);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.ledger.asks, 1);
}

TEST(VintageBasslinePhrase, BlockSizeDoesNotChangeTheSound)
{
    // The level glides frame by frame toward each note's velocity level, and the switch to the
    // fast decay of a released sound below 0.01, the idle check and the idle tail run at the
    // frame: every call size gives the same samples, through the last release's tail as well
    // (the call-wise switch and check differed by up to 2e-3 after it).
    for (const float veloToAmp : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(veloToAmp);
        const BasslineRender one = renderBasslinePhrase(44100.0f, 1, veloToAmp);
        EXPECT_LE(silentFrom(one.left.data(), one.left.size(), 3.1623e-5f), static_cast<std::size_t>(2.5 * 44100));
        EXPECT_TRUE(one.ledger.balanced());
        for (const int block : {37, 4096})
        {
            SCOPED_TRACE(block);
            const BasslineRender other = renderBasslinePhrase(44100.0f, block, veloToAmp);
            J5Test::expectSameSamples(one.left, other.left);
            EXPECT_TRUE(other.ledger.balanced());
        }
    }
}

TEST(VintageBasslinePhrase, DriveAndLevelMovesGlideAlikeAtEveryBlockSize)
{
    // Drive and Level moved on a held note, at a frame every call size reaches: the glides run
    // per frame, so the calls' lengths leave the samples alone.
    const auto play = [](int block) {
        BasslineRig rig(48000.0f, block);
        rig.send(noteStart(45, 100));
        std::vector<float> out = rig.render(7400);
        rig.engine().setParameter(BP::drive, 1.0f);
        rig.engine().setParameter(BP::level, 0.2f);
        const std::vector<float> more = rig.render(7400);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const std::vector<float> ref = play(370);
    ASSERT_GT(peakOf(ref, 7400), 1e-3f);
    for (const int block : {1, 37, 74})
    {
        SCOPED_TRACE(block);
        const std::vector<float> r = play(block);
        ASSERT_EQ(r.size(), ref.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < r.size(); ++i)
            worst = std::max(worst, std::fabs(r[i] - ref[i]));
        EXPECT_LT(worst, 1e-6f * peakOf(ref));
    }
}

TEST(VintageBasslinePhrase, SteadyRenderAllocatesNothing)
{
    TestPatch patch;
    BlockDriver driver(patch, "VintageBassline", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    std::vector<TimedEvent> events;
    std::int64_t t = 0;
    for (int i = 0; i < 300; ++i, t += 400) // overlapping keys (legato and fallback), releases and silences
    {
        events.push_back({t, noteStart(30 + (i * 7) % 36, 30 + i % 90)});
        events.push_back({t + (i % 3 == 0 ? 300 : 700), noteStop(30 + (i * 7) % 36)});
        if (i % 25 == 0)
            events.push_back({t + 50, pitchBend(0.5f)});
        if (i % 40 == 39)
        {
            events.push_back({t + 10, raw(0xB0, 123, 0)});
            t += 4800; // the sound dies: the next note is a new grant
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 480; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
    EXPECT_GT(driver.ledger().granted, VintageBassline::basslineCost); // several phrases
}

// Voice cost and events ----

TEST(VintageBassline, GrantsTheCostOncePerPhraseAndReturnsItWhenTheSoundDies)
{
    BasslineRig rig;
    ObserverLedger& ledger = rig.driver.ledger();
    EXPECT_EQ(rig.send(noteStart(45, 100)), 1);
    EXPECT_EQ(ledger.asks, 1);
    EXPECT_EQ(ledger.granted, 58);
    rig.render(4800);
    EXPECT_EQ(rig.send(noteStart(48, 100)), 1); // legato: no new grant
    rig.render(4800);
    EXPECT_EQ(ledger.asks, 1);
    EXPECT_EQ(ledger.returned, 0) << "the sound still plays";
    rig.send(noteStop(48));
    rig.render(4800);
    EXPECT_EQ(ledger.returned, 0) << "the fallback key still plays";
    rig.send(noteStop(45));
    rig.render(48000);
    EXPECT_EQ(ledger.returned, 58);
    EXPECT_EQ(rig.engine().getCostInUse(), 0);
    // A new phrase after silence asks again.
    rig.send(noteStart(40, 90));
    EXPECT_EQ(ledger.asks, 2);
    EXPECT_EQ(ledger.granted, 116);
}

TEST(VintageBassline, IgnoresLowKeysZeroVelocityAndOtherKinds)
{
    BasslineRig rig;
    for (int key : {0, 1})
        EXPECT_EQ(rig.send(noteStart(key, 100)), 1) << key;
    EXPECT_EQ(rig.send(noteStart(50, 0)), 1);
    EXPECT_EQ(rig.driver.ledger().asks, 0);
    EXPECT_EQ(rig.engine().getPendingCountdown(), 0);
    EXPECT_EQ(peakOf(rig.render(2048)), 0.0f);
    for (int kind : {0x00, 0x50, 0x60, 0x70, 0x90, 0xA0, 0xC0, 0xD0, 0xE0, 0xF0})
        EXPECT_EQ(rig.send(raw(kind, 60, 100)), 0) << std::hex << kind;
    for (int kind : {0x10, 0x20, 0x30, 0x40, 0x80, 0xB0})
        EXPECT_EQ(rig.send(raw(kind | 0x05, 3, 1)), 1) << std::hex << kind; // channel bits ignored
    EXPECT_EQ(rig.send(noteStart(2, 100)), 1);
    EXPECT_EQ(rig.driver.ledger().asks, 1) << "key 2 is the lowest that plays";
}

TEST(VintageBassline, ANoteSoundsAfterTheFrameOfItsOffset)
{
    BasslineRig rig(48000.0f, 512);
    rig.send(noteStart(45, 127), 100);
    const std::vector<float> out = rig.render(512);
    EXPECT_EQ(peakOf(std::vector<float>(out.begin(), out.begin() + 101)), 0.0f);
    EXPECT_GT(peakOf(out, 101), 0.0f);
}

TEST(VintageBassline, ControllersAllNotesOffTakeTheFastPath)
{
    for (int cc : {120, 123})
    {
        SCOPED_TRACE(cc);
        BasslineRig rig;
        rig.send(noteStart(45, 100));
        rig.send(noteStart(50, 100));
        rig.render(4800);
        rig.send(raw(0xB0, cc, 0));
        const float c = std::exp(-100.12f / 48000.0f);
        EXPECT_FLOAT_EQ(rig.engine().getDecayFactor(), c);
        EXPECT_FLOAT_EQ(rig.engine().getVcaCoefficient(), c);
        EXPECT_EQ(rig.engine().getHeldCount(), 0);
        // About 10 ms: silent and the grant back well within 0.2 s.
        const std::vector<float> out = rig.render(9600);
        EXPECT_LT(peakOf(out, 4800), 3.2e-5f);
        EXPECT_EQ(rig.driver.ledger().returned, 58);
    }
}

TEST(VintageBassline, ReleasingAKeyFallsBackToTheOneStillHeld)
{
    BasslineRig rig;
    rig.send(noteStart(45, 100));
    rig.render(256);
    const float a = rig.engine().getTargetIncrement();
    EXPECT_NEAR(a, 110.0f / 48000.0f, 1e-7f);
    rig.send(noteStart(52, 100));
    rig.render(256);
    EXPECT_GT(rig.engine().getTargetIncrement(), a);
    // Legato glides: the current increment has not reached the new target yet.
    EXPECT_LT(rig.engine().getCurrentIncrement(), rig.engine().getTargetIncrement());
    rig.send(noteStop(52));
    EXPECT_FLOAT_EQ(rig.engine().getTargetIncrement(), a);
    EXPECT_FLOAT_EQ(rig.engine().getEnvelope() > 0.0f ? 1.0f : 0.0f, 1.0f);
    EXPECT_NE(rig.engine().getDecayFactor(), rig.engine().getReleaseConstant()) << "no release while a key is held";
}

TEST(VintageBassline, AmpDecayAtTheTopNeverDecaysAndFilterDecayAtTheTopHoldsTheEnvelopes)
{
    BasslineRig rig;
    rig.engine().setParameter(BP::ampDecay, 1.0f);
    rig.engine().setParameter(BP::filterDecay, 1.0f);
    EXPECT_EQ(rig.engine().getAmpDecayFactor(), 1.0f);
    EXPECT_EQ(rig.engine().getEnvelopeCoefficient(), 0.0f);
    rig.send(noteStart(45, 100));
    rig.render(96000);
    EXPECT_EQ(rig.engine().getEnvelope(), 1.0f);
    rig.engine().setParameter(BP::ampDecay, 0.5f);
    EXPECT_LT(rig.engine().getAmpDecayFactor(), 1.0f);
}

TEST(VintageBassline, StartPhaseModesResetTheOscillatorsOfANoteAfterSilence)
{
    struct Case
    {
        float mode;
        float saw, sine;
        const char* what;
    };
    const Case cases[] = {
        {0.0f, 0.5f, -0.75f, "Free resets only the saw and fifth phases"},
        {0.5f, 0.5f, 0.5f, "0 Degr"},
        {1.0f, 0.0f, 0.0f, "180 Degr"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasslineRig rig;
        rig.engine().setParameter(BP::startPhaseMode, c.mode);
        // A first phrase leaves the sine phase somewhere; pin it by a long silence first.
        rig.send(noteStart(45, 100));
        rig.render(1000);
        rig.send(raw(0xB0, 123, 0));
        rig.render(48000);
        ASSERT_EQ(rig.engine().getCostInUse(), 0);
        const float sineBefore = rig.engine().getSinePhase();
        rig.send(noteStart(45, 100));
        rig.render(1); // the note starts after this frame
        EXPECT_FLOAT_EQ(rig.engine().getSawPhase(), c.saw);
        EXPECT_FLOAT_EQ(rig.engine().getSinePhase(), c.mode == 0.0f ? sineBefore : c.sine);
    }
}

// Parameters ----

TEST(VintageBassline, WaveMorphsFromSawToASquareOfHalfDuty)
{
    struct Case
    {
        float wave;
        float shape;
        double secondOverFirstMin, secondOverFirstMax;
        const char* what;
    };
    const Case cases[] = {
        {0.375f, 1.0f, 0.3, 0.7, "a plain saw: every harmonic, the second at about half the first"},
        {0.75f, 0.0f, 0.0, 0.03, "a square of 50 % duty: no even harmonics"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasslineRig rig;
        VintageBassline& e = rig.engine();
        e.setParameter(BP::wave, c.wave);
        EXPECT_FLOAT_EQ(e.getShape(), c.shape);
        EXPECT_EQ(e.getSineAmount(), 0.0f);
        e.setParameter(BP::cutoff, 1.0f);
        e.setParameter(BP::envMod, 0.5f);
        e.setParameter(BP::reso, 0.0f);
        e.setParameter(BP::ampDecay, 1.0f);
        rig.send(noteStart(45, 127)); // 110 Hz
        const std::vector<float> out = rig.render(48000);
        const double h1 = toneMagnitude(out, 9600, 48000, 110.0, 48000.0);
        const double h2 = toneMagnitude(out, 9600, 48000, 220.0, 48000.0);
        const double h3 = toneMagnitude(out, 9600, 48000, 330.0, 48000.0);
        ASSERT_GT(h1, 0.0);
        EXPECT_GE(h2 / h1, c.secondOverFirstMin);
        EXPECT_LE(h2 / h1, c.secondOverFirstMax);
        EXPECT_GT(h3 / h1, 0.15) << "odd harmonics in both";
    }
    // Above 0.75 the sine part grows to 2.5 and the saw path fades as (1 - e)^2.
    BasslineRig rig;
    rig.engine().setParameter(BP::wave, 0.875f);
    EXPECT_FLOAT_EQ(rig.engine().getSineAmount(), 1.25f);
    EXPECT_FLOAT_EQ(rig.engine().getSawPathGain(), 0.25f);
    rig.engine().setParameter(BP::wave, 1.0f);
    EXPECT_FLOAT_EQ(rig.engine().getSineAmount(), 2.5f);
    EXPECT_FLOAT_EQ(rig.engine().getSawPathGain(), 0.0f);
}

TEST(VintageBassline, ParametersDeriveTheirState)
{
    BasslineRig rig;
    VintageBassline& e = rig.engine();
    const float fs = 48000.0f;
    e.setParameter(BP::reso, 1.0f);
    EXPECT_FLOAT_EQ(e.getDamping(), 0.02f);
    e.setParameter(BP::envMod, 0.5f);
    e.setParameter(BP::cutoff, 0.5f);
    EXPECT_FLOAT_EQ(e.getBaseCutoff(), 220.0f * std::exp(3.0f) / fs);
    e.setParameter(BP::envMod, 1.0f); // the offset -0.5 lowers the base cutoff
    EXPECT_FLOAT_EQ(e.getBaseCutoff(), 220.0f * std::exp(0.0f) / fs);
    e.setParameter(BP::hpfCutoff, 1.0f);
    EXPECT_FLOAT_EQ(e.getHighPass(), VintageBassline::hpCoefficient(500.0f / fs));
    // "EQEnv" below the centre moves the gain: the offset -0.5 k limits "EQGain".
    e.setParameter(BP::eqEnv, 0.0f);
    e.setParameter(BP::eqGain, 1.0f);
    EXPECT_FLOAT_EQ(e.getBoostGainTarget(), 48.0f * 0.5f);
    e.setParameter(BP::eqEnv, 0.5f);
    EXPECT_FLOAT_EQ(e.getBoostGainTarget(), 48.0f);
    e.setParameter(BP::eqFreq, 1.0f);
    EXPECT_NEAR(e.getBoostMultiplierTarget(), 240.0f, 1e-3f);
    // The bend range goes to the patch as index / 24.
    e.setParameter(BP::pitchBendRange, 1.0f);
    EXPECT_FLOAT_EQ(rig.patch.patchParameters[J5PatchHost::bendRangeUpParameter], 12.0f / 24.0f);
    EXPECT_FLOAT_EQ(rig.patch.patchParameters[J5PatchHost::bendRangeDownParameter], 12.0f / 24.0f);
    // Level depends on the shape: (0.2 H + 0.8) x 0.075 d^2.
    e.setParameter(BP::level, 1.0f);
    e.setParameter(BP::wave, 0.0f);
    EXPECT_FLOAT_EQ(e.getLevelGain(), (0.2f * 1.5f + 0.8f) * 0.075f);
    // Controllers: volume (7, 11) as value^2 x 0.0000620001229, 121 back to 1; the bend in semitones.
    rig.send(raw(0xB0, 7, 127));
    EXPECT_NEAR(e.getVolume(), 1.0f, 1e-3f);
    rig.send(raw(0xB0, 11, 64));
    EXPECT_NEAR(e.getVolume(), 64.0f * 64.0f * 0.0000620001229f, 1e-6f);
    rig.send(raw(0xB0, 121, 0));
    EXPECT_EQ(e.getVolume(), 1.0f);
    rig.send(pitchBend(-0.5f, 12, 4));
    EXPECT_NEAR(e.getBendFactor(), std::exp2(-2.0f / 12.0f), 1e-5f);
    // Outside the table, non-finite: nothing stored.
    e.setParameter(24, 0.3f);
    e.setParameter(BP::level, NAN);
    EXPECT_FLOAT_EQ(e.getParameter(BP::level), 1.0f);
    EXPECT_EQ(e.getParameter(24), 0.0f);
    e.setParameter(BP::level, 7.0f);
    EXPECT_FLOAT_EQ(e.getParameter(BP::level), 1.0f);
}

TEST(VintageBassline, ValueTypesNameTheSetting)
{
    struct Case
    {
        int row;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {BP::wave, 0.0f, "Saw Oct"},       {BP::wave, 0.2f, "39%Oct 61%Sw"}, {BP::wave, 0.34f, "Saw"},
        {BP::wave, 0.5f, "52%Sw 48%Squ"},  {BP::wave, 0.66f, "Square"},      {BP::wave, 0.8f, "61%Sq 39%Sn"},
        {BP::wave, 1.0f, "Sine"},          {BP::eqEnv, 0.75f, "Freq 50%"},   {BP::eqEnv, 0.25f, "Gain 50%"},
        {BP::eqEnv, 0.5f, "Off"},          {BP::attack, 1.0f, "100% Hard"},  {BP::attack, 0.0f, "100% Soft"},
        {BP::attack, 0.5f, "Neutral"},     {BP::startPhaseMode, 1.0f, "180 Degr"}, {BP::driveType, 1.0f, "Clip"},
    };
    BasslineRig rig;
    for (const Case& c : cases)
    {
        const auto* row = rig.engine().getParameterInfo(c.row);
        ASSERT_NE(row, nullptr);
        char text[72] = {};
        row->type->getValueText(text, sizeof text, c.value);
        EXPECT_STREQ(text, c.text) << row->id << " at " << c.value;
    }
    EXPECT_EQ(rig.engine().getCount(1), 24);
}

TEST(VintageBassline, FreeQuietestVoiceSilencesOnlyWhenForced)
{
    BasslineRig rig;
    rig.send(noteStart(45, 100));
    rig.render(1024);
    rig.engine().freeQuietestVoice(2, true);
    EXPECT_EQ(rig.engine().getCostInUse(), 58) << "classes below 3 do nothing";
    rig.engine().freeQuietestVoice(3, false);
    EXPECT_FLOAT_EQ(rig.engine().getDecayFactor(), 1.0f - 2.0f * (1.0f - rig.engine().getReleaseConstant()));
    EXPECT_EQ(rig.driver.ledger().returned, 0);
    rig.engine().freeQuietestVoice(3, true);
    EXPECT_EQ(rig.engine().getCostInUse(), 0);
    EXPECT_EQ(rig.driver.ledger().returned, 58);
    EXPECT_EQ(rig.engine().getVca(), 0.0f);
}

TEST(VintageBassline, DestroyingASoundingNodeGivesItsGrantBack)
{
    TestPatch patch;
    ObserverLedger ledger;
    xvDSP* node = createDSP("VintageBassline", &patch, &patch.info);
    ASSERT_NE(node, nullptr);
    node->setObserver(new LedgerObserver(ledger));
    node->setStreamInfo(&patch.info);
    const xvEvent e = noteStart(45, 100);
    node->processEvent(&e);
    EXPECT_EQ(ledger.granted, 58);
    delete node;
    EXPECT_TRUE(ledger.balanced());
}

// Stages ----

TEST(VintageBassline, SoftClipIsLinearThenCurvedThenFlat)
{
    BasslineRig rig;
    VintageBassline& e = rig.engine();
    e.setPreClipKnee(1.0f, 0.2f);
    EXPECT_FLOAT_EQ(e.preSoftClip(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(e.preSoftClip(-3.0f), -1.0f);
    // Continuous at both ends of the knee, rising inside it.
    EXPECT_NEAR(e.preSoftClip(0.8001f), 0.8001f, 1e-4f);
    EXPECT_NEAR(e.preSoftClip(1.1999f), 1.0f, 1e-4f);
    EXPECT_GT(e.preSoftClip(1.0f), e.preSoftClip(0.9f));
    EXPECT_LT(e.preSoftClip(1.0f), 1.0f);
    // The averaged clip keeps its input as history.
    e.preClip(0.4f);
    EXPECT_FLOAT_EQ(e.preClip(0.2f), 0.5f * (0.3f + 0.2f));
}

TEST(VintageBassline, ImpulseTableIsABandLimitedImpulseCentredAtEight)
{
    const float* t = VintageBassline::impulseTable();
    EXPECT_NEAR(t[0 + 64 * 8], 0.90813f, 1e-5f) << "the peak";
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1024], 0.0f);
    EXPECT_NEAR(t[63 + 64 * 15], 0.0f, 1e-4f) << "the end fades to 0";
    // Zero crossings near 6.89 and 9.09 samples.
    const auto h = [t](double x) {
        const int j = static_cast<int>(x), i = static_cast<int>((x - j) * 64.0);
        return t[i + 64 * j];
    };
    EXPECT_GT(h(6.8) * h(7.0), -1.0f);
    EXPECT_LT(h(6.84) * h(6.95), 0.0f);
    EXPECT_LT(h(9.03) * h(9.14), 0.0f);
    // Every sub-sample position sums to about the same (a steady DC through the integrator).
    float low = 10.0f, high = -10.0f;
    for (int i = 0; i < 64; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < 16; ++j)
            sum += t[i + 64 * j];
        low = std::min(low, sum);
        high = std::max(high, sum);
    }
    EXPECT_GT(low, 0.95f);
    EXPECT_LT(high, 1.02f);
    EXPECT_LT(high - low, 0.01f);
}

TEST(VintageBassline, BoostFilterHasUnitGainAtZeroDecibelsAndPeaksAtItsFrequency)
{
    BasslineRig rig;
    VintageBassline& e = rig.engine();
    const auto gainAt = [&e](float boostHz, float amplitude, double probeHz) {
        e.updateBoostCoefficients(false, boostHz, amplitude, 5.0f);
        e.resetBoost();
        std::vector<float> out(9600);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = e.boostFilter(static_cast<float>(std::sin(6.283185307179586 * probeHz * static_cast<double>(i) / 48000.0)));
        return toneMagnitude(out, 4800, 9600, probeHz, 48000.0) / 0.25;
    };
    EXPECT_NEAR(gainAt(1000.0f, 1.0f, 1000.0), 1.0, 0.02);
    EXPECT_NEAR(20.0 * std::log10(gainAt(1000.0f, std::pow(10.0f, 12.0f * 0.05f), 1000.0)), 12.0, 0.5);
    EXPECT_NEAR(gainAt(1000.0f, std::pow(10.0f, 12.0f * 0.05f), 8000.0), 1.0, 0.05);
    // A frequency at or above half the rate stays a finite, stable filter.
    e.updateBoostCoefficients(false, 30000.0f, 100.0f, 5.0f);
    e.resetBoost();
    float y = 0.0f;
    for (int i = 0; i < 48000; ++i)
        y = e.boostFilter(i % 2 ? 1.0f : -1.0f);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_LT(std::fabs(y), 1000.0f);
}
} // namespace
