// The FMBass engine and voice: table and value types, what the parameters set, the polyphony
// rule with unison, controllers, pitch, velocity, unison detune and pan, kick-in levels, noise
// colours, per-instance rate rows, and the phrase through the test host.

#include "dsp/synths/fmbass/FMBass.h"
#include "dsp/synths/fmbass/FMBassParameters.h"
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
using namespace Olvex::J5M;

struct FMBassRig
{
    explicit FMBassRig(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        info.setTempo(120.0);
        info.blockSize = 512;
        synth.setObserver(new J5Test::LedgerObserver(ledger));
        synth.setStreamInfo(&info);
    }
    void send(const xvEvent& e) { synth.processEvent(&e); }
    void render(std::int64_t frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        synth.releaseFinishedVoices(frames);
        synth.process(out, out, frames, &flags, 0);
    }
    void set(int index, float n) { synth.setParameter(index, n); }
    float item(int index, int i) const { return synth.getParameterInfo(index)->type->indexToNormalised(i); }
    /** Engine voices of the pool's unison voice u. */
    std::vector<FMBass::Voice*> subVoices(std::uint64_t u)
    {
        std::vector<FMBass::Voice*> out;
        auto* unison = static_cast<UnisonVoiceManager<12ul, 6ul>::UnisonVoice*>(synth.activeVoice(u));
        for (std::uint64_t i = 0; unison && i < unison->subVoiceCount(); ++i)
            out.push_back(static_cast<FMBass::Voice*>(unison->subVoice(i)));
        return out;
    }

    xvStreamInfo info;
    J5Test::ObserverLedger ledger;
    FMBass synth{nullptr, nullptr};
    std::vector<float> left, right;
};

TEST(FMBass, TableTextsAndRangeCheck)
{
    FMBassRig rig;
    EXPECT_EQ(rig.synth.getCount(1), 94);
    const xvParameterInfo* amDec = rig.synth.getParameterInfo(6);
    ASSERT_NE(amDec, nullptr);
    EXPECT_STREQ(amDec->id, "HarmShapeEnvDec");
    EXPECT_STREQ(amDec->label, "AM S/H Env Dec");
    char text[72];
    amDec->type->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Inf");
    amDec->type->getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "Transient");
    amDec->type->getUnitText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(rig.synth.getParameterInfo(45)->label, "FIlter Rel");
    EXPECT_STREQ(rig.synth.getParameterInfo(93)->id, "Reserv10");
    EXPECT_EQ(rig.synth.getParameterInfo(94), nullptr);
    EXPECT_EQ(rig.synth.getParameterInfo(-1), nullptr);
    // The warped time: the middle is the geometric centre; a typed 1 s reads back as 1 s.
    const xvParameterType* warped = rig.synth.getParameterInfo(39)->type;
    EXPECT_NEAR(warped->normalisedToValue(0.5f), 0.316f, 0.002f);
    const float n = warped->textToNormalised("1", 0.6f);
    EXPECT_NEAR(warped->normalisedToValue(n), 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(warped->textToNormalised("nothing", 0.6f), 0.6f);
}

TEST(FMBass, ParameterMapping)
{
    FMBassRig rig;
    FMBass& s = rig.synth;
    EXPECT_NEAR(s.masterGain, 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(s.filterEnvAmount, 0.0f);
    rig.set(29, 0.0f);
    EXPECT_NEAR(s.filterEnvAmount, -7.6009f, 1e-4f);
    rig.set(29, 1.0f);
    EXPECT_NEAR(s.filterEnvAmount, 7.6009f, 1e-4f);
    // Glide: the default 0.3 is 0.36 s; 0 means no glide.
    EXPECT_NEAR(s.getParameterInfo(73)->type->normalisedToValue(0.3f), 0.36f, 1e-5f);
    EXPECT_NEAR(s.glideCoefficient, 1.0f - std::exp(-3.5f / (0.36f * 44100.0f)), 1e-7f);
    rig.set(73, 0.0f);
    EXPECT_FLOAT_EQ(s.glideCoefficient, 1.0f);
    // AM envelope: no decay at "Inf".
    rig.set(6, 1.0f);
    EXPECT_FLOAT_EQ(s.amEnv.decay, 0.0f);
    rig.set(6, 0.5f);
    EXPECT_GT(s.amEnv.decay, 0.0f);
    // Pitch envelope slope times.
    EXPECT_FLOAT_EQ(s.pitchEnv.slopeTime, 30100.0f);
    rig.set(48, 0.0f);
    EXPECT_FLOAT_EQ(s.pitchEnv.slopeTime, 100.0f);
    EXPECT_TRUE(s.pitchEnv.slopeDown);
    rig.set(48, 1.0f);
    EXPECT_FALSE(s.pitchEnv.slopeDown);
    // "FM Env On" off zeroes the depth; back on restores it from the stored row.
    rig.set(36, 1.0f);
    rig.set(31, 0.0f);
    EXPECT_FLOAT_EQ(s.fmEnvDepth, 0.0f);
    rig.set(31, 1.0f);
    EXPECT_FLOAT_EQ(s.fmEnvDepth, 1.0f);
    // Decay rule: T seconds cover 89.6 % of the way.
    const float t = s.getParameterInfo(39)->type->normalisedToValue(0.6f);
    EXPECT_NEAR(s.ampEnv.decay, 1.0f - std::exp(-(100.0f / 44.1f) / (t * 44100.0f)), 1e-6f);
    EXPECT_EQ(s.controlPeriod, 32);
}

TEST(FMBass, PolyphonyWithUnison)
{
    FMBassRig rig;
    FMBass& s = rig.synth;
    struct Case
    {
        int polyItem, unisonItem;
        bool unison;
        std::int64_t p;
    } cases[] = {{6, 1, true, 1}, {6, 0, true, 3}, {0, 2, true, 1}, {6, 0, false, 6}, {1, 0, false, 1}};
    for (const Case& c : cases)
    {
        rig.set(80, rig.item(80, c.unisonItem));
        rig.set(79, c.unison ? 1.0f : 0.0f);
        rig.set(78, rig.item(78, c.polyItem));
        EXPECT_EQ(s.polyphony, c.p) << c.polyItem << " " << c.unisonItem << " " << c.unison;
    }
    rig.set(78, rig.item(78, 0));
    EXPECT_TRUE(s.monoLegato);
}

TEST(FMBass, PolyphonyDropSpareHeldKeys)
{
    FMBassRig rig;
    for (int k = 0; k < 5; ++k)
        rig.send(J5Test::noteStart(40 + k, 100));
    rig.render(256);
    ASSERT_EQ(rig.synth.activeVoiceCount(), 5u);
    rig.set(78, 0.0f); // Legato with every key down: nothing is chosen
    for (std::uint64_t i = 0; i < 5; ++i)
        EXPECT_FALSE(rig.synth.activeVoice(i)->killing);
    for (int k = 0; k < 5; ++k)
        rig.send(J5Test::noteStop(40 + k));
    rig.render(16);
    rig.set(78, 1.0f);
    rig.set(78, 0.0f);
    int killed = 0;
    for (std::uint64_t i = 0; i < rig.synth.activeVoiceCount(); ++i)
        killed += rig.synth.activeVoice(i)->killing ? 1 : 0;
    EXPECT_EQ(killed, 4);
}

TEST(FMBass, ControllersAndBend)
{
    FMBassRig rig;
    rig.send(J5Test::controller(11, 64));
    rig.send(J5Test::controller(1, 127));
    rig.send(J5Test::pitchBend(0.5f, 12, 2));
    rig.render(8);
    EXPECT_NEAR(rig.synth.expression, 0.254f, 1e-3f);
    EXPECT_FLOAT_EQ(rig.synth.modWheel, 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, 6.0f);
    rig.send(J5Test::pitchBend(-0.5f, 12, 2));
    rig.render(8);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, -1.0f);
    rig.send(J5Test::controller(121, 0));
    rig.render(8);
    EXPECT_FLOAT_EQ(rig.synth.expression, 1.0f);
    EXPECT_FLOAT_EQ(rig.synth.bendSemitones, 0.0f);
}

TEST(FMBass, PitchAndVelocity)
{
    FMBassRig rig;
    rig.send(J5Test::noteStart(84, 127));
    rig.send(J5Test::noteStart(72, 64));
    rig.render(64);
    ASSERT_EQ(rig.synth.activeVoiceCount(), 2u);
    for (std::uint64_t u = 0; u < 2; ++u)
    {
        FMBass::Voice* v = rig.subVoices(u).at(0);
        if (v->note.key == 84)
        {
            EXPECT_NEAR(v->frequency, 523.25f, 0.02f);
            EXPECT_NEAR(v->velocityCurve, 1.0f, 1e-4f);
        }
        else
        {
            EXPECT_NEAR(v->frequency, 261.63f, 0.01f);
            EXPECT_NEAR(v->velocityCurve, 0.408f, 1e-3f);
        }
        EXPECT_EQ(v->unisonIndex, 0);
        EXPECT_FLOAT_EQ(v->panLeft, 1.0f);
        EXPECT_FLOAT_EQ(v->panRight, 1.0f);
    }
}

TEST(FMBass, UnisonDetuneAndPan)
{
    FMBassRig rig;
    rig.set(80, rig.item(80, 1)); // "4"
    rig.set(79, 1.0f);
    rig.set(81, 1.0f);
    rig.set(82, 1.0f);
    rig.set(73, 0.0f); // no glide: the voices sit on their detuned pitch at once
    rig.send(J5Test::noteStart(60, 100));
    rig.render(2000);
    const std::vector<FMBass::Voice*> subs = rig.subVoices(0);
    ASSERT_EQ(subs.size(), 4u);
    const float detune[4] = {0.5f, -0.5f, -0.37f, 0.37f};
    const float panL[4] = {0.6f, 0.0f, 0.6f, 0.3f};
    const float panR[4] = {0.0f, 0.6f, 0.3f, 0.6f};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(subs[i]->detuneOffset, detune[i]);
        EXPECT_NEAR(subs[i]->panLeft, panL[i], 1e-6f);
        EXPECT_NEAR(subs[i]->panRight, panR[i], 1e-6f);
        // The glide settles on the detuned pitch.
        const float semis = (subs[i]->glidePitch - subs[i]->notePitch) / FMBass::Voice::semitone;
        EXPECT_NEAR(semis, detune[i], 0.01f);
    }
}

TEST(FMBass, KickInLevelsAndNoiseColour)
{
    FMBassRig rig;
    struct Case
    {
        float level, amp, curve;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f}};
    for (const Case& c : cases)
    {
        rig.set(24, c.level);
        rig.send(J5Test::noteStart(60, 100));
        rig.render(1);
        FMBass::Voice* v = rig.subVoices(rig.synth.activeVoiceCount() - 1).at(0);
        EXPECT_FLOAT_EQ(v->kickAmp, c.amp) << c.level;
        EXPECT_FLOAT_EQ(v->kickCurve, c.curve) << c.level;
        rig.send(J5Test::noteStop(60));
        rig.render(4096);
    }
    FMBassNoise noise;
    noise.reset(3, 44100.0f);
    EXPECT_NEAR(noise.c4, 0.860f, 5e-4f);
    // Violet is white minus its 20 kHz low-pass: bounded, zero-mean.
    double sum = 0.0;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = noise.next();
        ASSERT_LE(std::fabs(x), 12.0f);
        sum += x;
    }
    EXPECT_LT(std::fabs(sum / 10000.0), 0.05);
}

TEST(FMBass, RateRowsSwitchTypePerInstance)
{
    FMBassRig a, b;
    a.set(53, 1.0f); // LFO synced: the tempo list
    const xvParameterType* synced = a.synth.getParameterInfo(54)->type;
    const xvParameterType* free = b.synth.getParameterInfo(54)->type;
    EXPECT_NE(synced, free);
    EXPECT_EQ(b.synth.getParameterInfo(54)->type, free) << "the other instance keeps its own type";
    a.set(65, a.item(65, 1)); // random "Sync"
    EXPECT_NE(a.synth.getParameterInfo(66)->type, b.synth.getParameterInfo(66)->type);
}

TEST(FMBass, StateLoadAppliesStagedValuesOnce)
{
    FMBassRig rig;
    ASSERT_TRUE(rig.synth.setData(fourCC("opbs"), nullptr, 0));
    rig.set(83, 0.5f);
    rig.set(77, 1.0f);
    EXPECT_NEAR(rig.synth.masterGain, 2.0f, 1e-3f) << "staged only";
    EXPECT_EQ(rig.synth.transpose, 0);
    ASSERT_TRUE(rig.synth.setData(fourCC("opas"), nullptr, 0));
    EXPECT_FLOAT_EQ(rig.synth.masterGain, 1.0f);
    EXPECT_EQ(rig.synth.transpose, 24);
}

// Through the test host ----

const std::string phrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct PhraseRender
{
    std::vector<float> left, right;
    J5Test::ObserverLedger ledger;
    int activeAfter = -1;
};

PhraseRender renderPhrase(float rate, int block)
{
    PhraseRender r;
    J5Test::MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(J5Test::loadMidiEvents(phrasePath, rate, midi, error)) << error;
    J5Test::TestPatch patch;
    J5Test::BlockDriver driver(patch, "FMBass", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    J5Test::setRandomSeedForThread(1);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

TEST(FMBassPhrase, PlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    const PhraseRender r = renderPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    // Note 84 is 523.25 Hz, so the held A3 (57) sounds at 110 Hz.
    const double hz = J5Test::autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0, 60.0, 400.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 110.0), 0.0, 5.0) << hz << " Hz";
    const std::size_t quietFrom = J5Test::silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.0 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.05f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(FMBassPhrase, BlockSizeDoesNotChangeTheSound)
{
    // A voice ends after its DC blocker's tail too, so no step falls at a block-dependent frame,
    // and the voices are summed in the order they started whenever a finished one is given back.
    const PhraseRender one = renderPhrase(44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PhraseRender other = renderPhrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        EXPECT_TRUE(other.ledger.balanced());
    }
}

TEST(FMBassPhrase, LevelAndCutoffMovesGlideAlikeAtEveryBlockSize)
{
    // Level, expression and cutoff moved on a held note at a frame no call size lines up with:
    // the levels and the cutoff glide per frame, and the voice ends at the frame its tail has
    // gone, so the calls' lengths leave the samples alone.
    const auto play = [](int block) {
        FMBassRig rig;
        rig.info.blockSize = block;
        rig.synth.setStreamInfo(&rig.info);
        std::vector<float> out;
        const auto more = [&](std::int64_t frames) {
            for (std::int64_t done = 0; done < frames; done += block)
            {
                rig.render(std::min<std::int64_t>(block, frames - done));
                out.insert(out.end(), rig.left.begin(), rig.left.end());
            }
        };
        rig.send(J5Test::noteStart(45, 100));
        more(3001);
        rig.set(83, 0.3f); // master level
        rig.set(27, 0.2f); // cutoff
        rig.send(J5Test::raw(0xB0, 11, 40));
        more(6001);
        rig.send(J5Test::noteStop(45));
        more(30000);
        return out;
    };
    const std::vector<float> one = play(1);
    ASSERT_GT(*std::max_element(one.begin(), one.end()), 1e-3f);
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const std::vector<float> other = play(block);
        J5Test::expectSameSamples(one, other);
    }
}

TEST(FMBassPhrase, SteadyRenderWithUnisonAndStealsAllocatesNothing)
{
    J5Test::TestPatch patch{6};
    J5Test::BlockDriver driver(patch, "FMBass", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    driver.dsp()->setParameter(80, 1.0f); // "6"
    driver.dsp()->setParameter(79, 1.0f);
    driver.dsp()->setParameter(13, 0.5f); // noise
    std::vector<J5Test::TimedEvent> events;
    for (int i = 0; i < 300; ++i)
    {
        events.push_back({i * 400, J5Test::noteStart(30 + (i * 5) % 30, 40 + i % 80)});
        events.push_back({i * 400 + 1500, J5Test::noteStop(30 + (i * 5) % 30)});
    }
    std::sort(events.begin(), events.end(), [](const J5Test::TimedEvent& a, const J5Test::TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 400; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
}
} // namespace
