// The granular synth: its table, sample source, polyphony, grains, modulators and the sound of
// the shared phrase through the test host.

#include "dsp/synths/granular/GranularSynth.h"
#include "tests/dsp/synths/granular/GranularContent.h"
#include "tests/support/AllocationCounter.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/UnitInterval.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::Granular::EnvelopeSettings;
using Olvex::J5M::Granular::GranularSynth;
using Olvex::J5M::Granular::GranularVoice;
using Olvex::J5M::Granular::VoiceEnvelope;
using Olvex::J5M::Granular::VoiceLfo;
namespace G = Olvex::J5M::Granular;

const std::string synthPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** The engine in a test patch, rendered block by block. */
struct Rig
{
    explicit Rig(float rate = 44100.0f, int block = 512) : driver(patch, "GranularSynth", rate, block)
    {
        synth = static_cast<GranularSynth*>(driver.dsp());
        left.resize(static_cast<std::size_t>(block));
        right.resize(static_cast<std::size_t>(block));
        synth->idle(); // builds the grain window
    }
    bool setText(std::int32_t key, const std::string& text) { return synth->setData(key, text.data(), static_cast<std::int64_t>(text.size())); }
    void load(const std::string& folder, const std::string& name)
    {
        setText(GranularSynth::folderKey, folder);
        setText(GranularSynth::sampleKey, name);
        synth->idle();
    }
    void block(std::vector<xvEvent> events = {})
    {
        std::vector<TimedEvent> timed;
        for (const xvEvent& e : events)
            timed.push_back({driver.position(), e});
        std::size_t next = 0;
        driver.renderBlock(left.data(), right.data(), driver.blockSize(), timed.data(), timed.size(), next);
    }
    GranularVoice& voice(std::uint64_t i) { return *static_cast<GranularVoice*>(synth->activeVoice(i)); }
    void set(int row, float n) { synth->setParameter(row, n); }

    TestPatch patch;
    BlockDriver driver;
    GranularSynth* synth = nullptr;
    std::vector<float> left, right;
};

std::string labelOf(const GranularSynth& s, int i) { return s.getParameterInfo(i)->label; }
std::string idOf(const GranularSynth& s, int i) { return s.getParameterInfo(i)->id; }
std::string textOf(const GranularSynth& s, int i)
{
    char text[64] = {};
    s.getParameterInfo(i)->type->getValueText(text, sizeof text, s.getParameter(i));
    return text;
}

// Table ----

TEST(GranularSynthTable, GeneratedRowsFixedRowsAndRangeChecks)
{
    Rig rig;
    const GranularSynth& s = *rig.synth;
    struct Case
    {
        int row;
        const char* id;
        const char* label;
    } cases[] = {
        {0, "GlideTime", "Glide Time"},       {20, "20", "Mode1"},          {31, "31", "Tempo Sync2"},
        {49, "49", "Release Curve3"},         {56, "56", "Speed2"},         {61, "61", "Random2 Skew"},
        {64, "64", "Modulation Amount1"},     {97, "97", "Lfo1 Step3"},     {128, "128", "Lfo2 Step16"},
        {131, "131", "Random2 Boolean Mode"}, {136, "136", "Random4 Note-on Mode"},
        {137, "137", "Scale1"},               {193, "GrainIntervalSync", "Grain Sync"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(idOf(s, c.row), c.id);
        EXPECT_EQ(labelOf(s, c.row), c.label);
        EXPECT_EQ(s.getParameterInfo(c.row)->index, c.row);
    }
    // Slot K's rows are 130 + 7K .. 136 + 7K.
    EXPECT_EQ(labelOf(s, 188), "Target8");
    EXPECT_EQ(labelOf(s, 192), "Type8");
    EXPECT_EQ(s.findParameter("64", 0), 64);
    EXPECT_EQ(s.getParameterInfo(194), nullptr);
    EXPECT_EQ(s.getParameterInfo(-1), nullptr);
    EXPECT_EQ(textOf(s, G::rowPolyphony), "4");
    EXPECT_EQ(textOf(s, G::rowPitchBendUp), "2");
    EXPECT_EQ(textOf(s, G::rowLfoBase + 4), "2");
    EXPECT_TRUE(s.isTempoSyncable(51));
    EXPECT_TRUE(s.isTempoSyncable(56));
    EXPECT_FALSE(s.isTempoSyncable(52));
    EXPECT_TRUE(s.isParameterHidden(22));
    EXPECT_FALSE(s.isParameterHidden(32));
    EXPECT_EQ(s.getParameterGroup(137), 16);
    EXPECT_EQ(s.getParameterGroup(43), 8);
}

TEST(GranularSynthTable, TargetsListIsSharedAndGrainSyncSwitchesOnlyTheText)
{
    Rig a, b;
    int count = 0;
    const char* const* items = a.synth->getParameterInfo(139)->type->getItems(&count);
    ASSERT_EQ(count, 72);
    EXPECT_STREQ(items[17], "Cutoff");
    EXPECT_STREQ(items[71], "Modulation Amount8");
    EXPECT_EQ(a.synth->getParameterInfo(139)->type, b.synth->getParameterInfo(139)->type);
    // Two instances have their own rows: switching one's type leaves the other's.
    a.set(G::rowGrainInterval, 10.0f / 17.0f);
    const std::string before = textOf(*a.synth, G::rowGrainInterval);
    a.set(G::rowGrainIntervalSync, 1.0f);
    EXPECT_EQ(textOf(*a.synth, G::rowGrainInterval), "4");
    EXPECT_EQ(a.synth->getParameter(G::rowGrainInterval), 10.0f / 17.0f);
    EXPECT_NE(before, "4");
    EXPECT_EQ(b.synth->getParameterInfo(G::rowGrainInterval)->type, &G::valueTypes().intervalTime);
    EXPECT_GE(a.driver.ledger().countOf(3), 1) << "the observer hears of the changed row";
}

// Sample source ----

TEST(GranularSynthContent, LoadsOnceRefusesPathsAndAnswersTheName)
{
    const std::string folder = GranularContent::makeFolder("names");
    Rig rig;
    rig.load(folder, "sine.wav");
    ASSERT_NE(rig.synth->sampleForVoices(), nullptr);
    EXPECT_EQ(rig.synth->sampleForVoices()->frames, 24000);
    const int loads = rig.synth->getLoadCount();
    EXPECT_TRUE(rig.setText(GranularSynth::sampleKey, "sine.wav"));
    rig.synth->idle();
    EXPECT_EQ(rig.synth->getLoadCount(), loads) << "the same name twice reloads once";

    for (const char* bad : {"../sine.wav", "a/sine.wav", "/etc/passwd", "..", "c:\\x.wav", "sub\\x.wav"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(rig.setText(GranularSynth::sampleKey, bad));
        EXPECT_EQ(rig.synth->getSampleName(), "sine.wav");
    }
    EXPECT_TRUE(rig.synth->setData(GranularSynth::sampleKey, nullptr, 0));
    EXPECT_EQ(rig.synth->getSampleName(), "sine.wav");
    EXPECT_TRUE(rig.synth->setData(GranularSynth::sampleKey, "sine.wav", 9)) << "a counted terminator is not part of the name";
    EXPECT_EQ(rig.synth->getSampleName(), "sine.wav");
    EXPECT_EQ(rig.synth->getLoadCount(), loads);

    EXPECT_TRUE(rig.setText(GranularSynth::sampleKey, "abc"));
    std::int64_t size = -1;
    const void* data = rig.synth->getData(GranularSynth::sampleKey, &size);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(data, "abc", 3), 0);

    // A missing file leaves no sample: a note still plays its oscillator.
    rig.synth->idle();
    EXPECT_EQ(rig.synth->sampleForVoices(), nullptr);
    EXPECT_EQ(rig.synth->normalisationGain.load(), 1.0f);
    rig.block({noteStart(57, 100)});
    rig.block();
    EXPECT_EQ(rig.voice(0).player.count, 0);
    EXPECT_GT(scanSamples(rig.left.data(), rig.left.size()).peak, 1e-4f);
}

TEST(GranularSynthContent, NormalisationFollowsEachLoadAndTheListFillsOnce)
{
    int items = 0;
    (void)G::valueTypes().samples.getItems(&items);
    Rig rig;
    if (items == 0)
    {
        // A folder without "list.txt" leaves the list empty; the first one with it fills it.
        rig.setText(GranularSynth::folderKey, GranularContent::makeFolder("nolist", false));
        (void)G::valueTypes().samples.getItems(&items);
        EXPECT_EQ(items, 0);
    }
    const std::string folder = GranularContent::makeFolder("norm");
    rig.set(G::rowSampleNormalize, 0.0f);
    rig.load(folder, "sine.wav");
    EXPECT_NEAR(rig.synth->normalisationGain.load(), 1.0f / GranularContent::sinePeak, 1e-3f);
    EXPECT_EQ(rig.synth->sampleGain.load(), 1.0f);
    rig.load(folder, "noise.wav");
    EXPECT_NEAR(rig.synth->normalisationGain.load(), 1.0f / GranularContent::noisePeak, 1e-3f);
    rig.set(G::rowSampleNormalize, 1.0f);
    EXPECT_NEAR(rig.synth->sampleGain.load(), 1.0f / GranularContent::noisePeak, 1e-3f);

    const char* const* list = G::valueTypes().samples.getItems(&items);
    ASSERT_EQ(items, 2);
    EXPECT_STREQ(list[0], "sine");
    rig.set(G::rowSampleFile, 0.0f);
    EXPECT_EQ(rig.synth->getSampleName(), "sine.wav");
    rig.synth->idle();
    EXPECT_NEAR(rig.synth->normalisationGain.load(), 1.0f / GranularContent::sinePeak, 1e-3f);
}

TEST(GranularSynthContent, TheCachedItemIsNeverConverted)
{
    const std::string folder = GranularContent::makeFolder("cached");
    Rig rig;
    rig.load(folder, "sine.wav");
    ASSERT_NE(rig.synth->sampleForVoices(), nullptr);
    EXPECT_EQ(rig.synth->sampleForVoices()->format, 32);
    // Another user of the same path still finds the file's 16-bit data.
    Olvex::J5M::J5ContentItem* item = rig.patch.getContentCache()->load((folder + "/sine.wav").c_str(), true, false);
    ASSERT_NE(item, nullptr);
    auto* cached = dynamic_cast<Olvex::J5M::Sample*>(item);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->format, 16);
    EXPECT_NE(static_cast<const void*>(cached), static_cast<const void*>(rig.synth->sampleForVoices()));
    item->release();
}

TEST(GranularSynthContent, AReplacedSampleLivesUntilItsLastVoiceEnds)
{
    const std::string folder = GranularContent::makeFolder("swap");
    Rig rig;
    rig.load(folder, "sine.wav");
    Olvex::J5M::Sample* first = rig.synth->sampleForVoices();
    rig.block({noteStart(57, 100)});
    EXPECT_EQ(rig.voice(0).heldSample, first);
    rig.load(folder, "noise.wav");
    EXPECT_NE(rig.synth->sampleForVoices(), first);
    EXPECT_EQ(rig.synth->getRetiredSampleCount(), 1u);
    EXPECT_EQ(rig.synth->getReleasedSampleCount(), 0);
    EXPECT_EQ(first->getRefCount(), 2) << "the engine's and the voice's references";
    rig.block({noteStop(57)});
    for (int i = 0; i < 200 && rig.synth->activeVoiceCount() > 0; ++i)
    {
        rig.block();
        rig.synth->releaseFinishedVoices(512);
    }
    ASSERT_EQ(rig.synth->activeVoiceCount(), 0u) << "the voice did not end";
    rig.synth->idle();
    EXPECT_EQ(rig.synth->getRetiredSampleCount(), 0u);
    EXPECT_EQ(rig.synth->getReleasedSampleCount(), 1);

    // A voice cut at once (all sound off) gives its sample back too.
    rig.block({noteStart(60, 100)});
    EXPECT_NE(rig.voice(0).heldSample, nullptr);
    rig.block({controller(120, 0)});
    rig.load(folder, "sine.wav");
    EXPECT_EQ(rig.synth->getRetiredSampleCount(), 0u);
    EXPECT_EQ(rig.synth->getReleasedSampleCount(), 2);
}

// Engine ----

TEST(GranularSynthEngine, PolyphonyChangeKillsOnlyTheQuietestReleasedVoices)
{
    for (const bool released : {true, false})
    {
        SCOPED_TRACE(released);
        Rig rig;
        rig.set(G::rowPolyphony, 1.0f);
        std::vector<xvEvent> on, off;
        for (int k = 0; k < 6; ++k)
        {
            on.push_back(noteStart(48 + 2 * k, 40 + 10 * k));
            off.push_back(noteStop(48 + 2 * k));
        }
        rig.block(on);
        if (released)
            rig.block(off);
        rig.block();
        ASSERT_EQ(rig.synth->activeVoiceCount(), 6u);
        rig.set(G::rowPolyphony, 0.25f); // "2"
        int killed = 0;
        for (std::uint64_t i = 0; i < rig.synth->activeVoiceCount(); ++i)
            killed += rig.voice(i).killing ? 1 : 0;
        EXPECT_EQ(killed, released ? 4 : 0);
        EXPECT_EQ(rig.synth->polyphony, 2);
    }
}

TEST(GranularSynthEngine, BendControllersAndOutputVolume)
{
    Rig rig;
    Olvex::J5M::J5Pitch bend;
    bend.rangeUp = 12;
    bend.rangeDown = 2;
    bend.position = 1.0f;
    rig.synth->pitchBend(bend);
    EXPECT_FLOAT_EQ(rig.synth->bendSemitones, 12.0f);
    EXPECT_FLOAT_EQ(rig.synth->bendRatio, 2.0f);
    bend.position = -1.0f;
    rig.synth->pitchBend(bend);
    EXPECT_FLOAT_EQ(rig.synth->bendSemitones, -2.0f);

    rig.block({controller(7, 100)});
    EXPECT_EQ(rig.synth->getParameter(G::rowModWheel), 0.0f);
    rig.block({controller(1, 127)});
    EXPECT_EQ(rig.synth->getParameter(G::rowModWheel), 1.0f);
    EXPECT_EQ(rig.synth->modWheel, 1.0f);
    rig.synth->resetAllControllers();
    EXPECT_EQ(rig.synth->modWheel, 0.0f);
    EXPECT_EQ(rig.synth->bendRatio, 1.0f);

    rig.set(G::rowPitchBendUp, 1.0f);
    EXPECT_FLOAT_EQ(rig.patch.patchParameters[26], 12.0f / 24.0f);

    float l[4] = {1, 1, 1, 1}, r[4] = {2, 2, 2, 2};
    float* out[2] = {l, r};
    std::uint64_t flags = 0;
    rig.synth->postProcess(out, 2, &flags, 1);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(l[1], 0.125f);
    EXPECT_FLOAT_EQ(r[2], 0.25f);
    EXPECT_EQ(l[3], 1.0f);
}

TEST(GranularSynthEngine, GlideStepsAndMultiplyMode)
{
    {
        Rig rig;
        rig.set(G::rowPolyphony, 1.0f);
        rig.set(G::rowGlideMode, 1.0f); // "All"
        rig.set(G::rowGlideTime, 0.5f);  // (0.25 x 0.99 + 0.01) x 5 s: 887 control steps at 44.1 kHz
        rig.block({noteStart(60, 100)});
        const float from = rig.synth->lastGlideFrequency;
        EXPECT_NEAR(from, 261.6256f, 0.01f);
        rig.block({noteStart(64, 100)});
        GranularVoice* glider = nullptr;
        for (std::uint64_t i = 0; i < rig.synth->activeVoiceCount(); ++i)
            if (rig.voice(i).noteNumber == 64)
                glider = &rig.voice(i);
        ASSERT_NE(glider, nullptr);
        // Eight control steps of the block have run.
        EXPECT_GE(glider->glideSteps, 887 - 8);
        EXPECT_LE(glider->glideSteps, 887 - 7);
        EXPECT_GT(glider->glideFactor, from / glider->frequency);
        EXPECT_LT(glider->glideFactor, 1.0f);
    }
    {
        Rig rig;
        rig.set(G::rowVaOperation, 1.0f); // "Mul"
        rig.set(G::rowVaLevel, 0.0f);
        rig.set(G::rowNoiseLevel, 0.5f);
        rig.block({noteStart(60, 100)});
        rig.block();
        EXPECT_EQ(scanSamples(rig.left.data(), rig.left.size()).peak, 0.0f);
    }
}

// Grains ----

TEST(GranularGrains, DefaultLengthIntervalSteadyStateAndSync)
{
    const std::string folder = GranularContent::makeFolder("grains");
    struct Case
    {
        const char* what;
        bool steady, synced;
        std::int64_t grains;
        std::int32_t interval;
    } cases[] = {
        {"defaults", false, false, 1, 11190},
        {"steady state", true, false, 4, 11190},
        {"synced to 4 at 120 BPM", false, true, 1, 22050},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Rig rig(44100.0f, 512);
        rig.load(folder, "sine.wav");
        rig.set(G::rowPositionStart, 0.5f); // grains start mid-sample
        rig.set(G::rowSteadyStateTriggerMode, c.steady ? 1.0f : 0.0f);
        if (c.synced)
        {
            rig.set(G::rowGrainIntervalSync, 1.0f);
            rig.set(G::rowGrainInterval, 10.0f / 17.0f); // "4"
        }
        rig.block({noteStart(57, 100)});
        const G::GrainPlayer& p = rig.voice(0).player;
        ASSERT_EQ(p.count, c.grains);
        EXPECT_EQ(p.untilNext + 512, c.interval);
        EXPECT_EQ(p.grains[0].remaining + 512, 37402);
        for (int k = 1; k < c.grains; ++k)
            EXPECT_NEAR(p.grains[k].windowPhase - p.grains[0].windowPhase, 256.0f * k, 0.05f);
    }
}

TEST(GranularGrains, ReverseOscillatorAndShortSamples)
{
    const std::string folder = GranularContent::makeFolder("reverse");
    {
        Rig rig;
        rig.load(folder, "sine.wav");
        rig.set(G::rowPositionStart, 0.5f);
        rig.set(G::rowReverseProbability, 1.0f);
        rig.set(G::rowGrainInterval, 0.0f); // a grain every 5 ms
        for (int i = 0; i < 8; ++i)
            rig.block(i == 0 ? std::vector<xvEvent>{noteStart(57, 100)} : std::vector<xvEvent>{});
        const G::GrainPlayer& p = rig.voice(0).player;
        ASSERT_GT(p.count, 3);
        for (int j = 0; j < p.count; ++j)
        {
            EXPECT_LT(p.grains[j].readStep, 0.0f);
            EXPECT_LE(p.grains[j].readPosition, p.grains[j].startPosition);
        }
    }
    {
        // Oscillator mode needs 1042 frames: a shorter sample starts a grain that reads nothing.
        Rig rig;
        rig.load(folder, "short.wav");
        rig.set(G::rowSamplePlaybackMode, 1.0f);
        rig.set(G::rowVaLevel, 0.0f);
        rig.block({noteStart(57, 100)});
        EXPECT_EQ(rig.voice(0).player.count, 0);
        EXPECT_EQ(scanSamples(rig.left.data(), rig.left.size()).peak, 0.0f);
    }
    {
        // Oscillator mode keeps one grain, restarting it window after window.
        Rig rig;
        rig.load(folder, "sine.wav");
        rig.set(G::rowSamplePlaybackMode, 1.0f);
        for (int i = 0; i < 20; ++i)
            rig.block(i == 0 ? std::vector<xvEvent>{noteStart(57, 100)} : std::vector<xvEvent>{});
        EXPECT_EQ(rig.voice(0).player.count, 1);
        EXPECT_EQ(rig.voice(0).player.untilNext, -1);
    }
}

TEST(GranularGrains, WindowShape)
{
    float w[1024];
    GranularSynth::buildWindow(w, 0.1f, 0.1f, 0.0f);
    const float a = 0.001f + 0.499f * 0.1f;
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[25], (25.0f / 1023.0f) / a, 1e-5f); // straight ramps with curve 0
    EXPECT_EQ(w[512], 1.0f);
    EXPECT_NEAR(w[1023], 0.0f, 1e-6f);
}

// Modulators ----

TEST(GranularModulators, EnvelopeAttackStepsAndOneShot)
{
    EnvelopeSettings s;
    s.attack = 0.001f;
    s.decay = 1.0f;
    VoiceEnvelope e;
    e.start(s, 44100.0f);
    EXPECT_EQ(e.attackLength, 44);
    float out[46];
    e.renderSamples(out, 46);
    EXPECT_LT(out[43], 1.0f);
    EXPECT_FLOAT_EQ(out[44], 1.0f);

    s.mode = 2;
    s.release = 0.001f;
    e.start(s, 1000.0f);
    e.noteOff(); // ignored in one-shot mode
    EXPECT_TRUE(e.gate);
    int steps = 0;
    while (!e.finished && steps < 10000)
    {
        e.tick();
        ++steps;
    }
    EXPECT_TRUE(e.finished);
    EXPECT_GT(steps, 1000) << "runs its decay and release through";
}

TEST(GranularModulators, SyncedLoopLfoDelayStepperAndRandom)
{
    Rig rig;
    rig.set(30, 0.5f);         // envelope 2 "LOOP"
    rig.set(31, 5.0f / 17.0f); // "4/4"
    rig.block({noteStart(60, 100)});
    const EnvelopeSettings s = rig.voice(0).envelopeSettings(1);
    EXPECT_NEAR((s.delay + s.attack + s.decay + s.release) * s.scale, 2.0f, 1e-4f);

    // LFO delay 1 s: 689 silent control steps at 44.1 kHz.
    const auto& lfoTime = G::valueTypes().lfoTime;
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < 40; ++i)
        (lfoTime.normalisedToValue(0.5f * (lo + hi)) < 1.0f ? lo : hi) = 0.5f * (lo + hi);
    rig.set(52, hi);
    rig.set(95, 36.0f / 48.0f); // Lfo1 Step1 = +12
    const G::LfoStart start = rig.synth->lfoStart(0);
    EXPECT_EQ(start.delaySteps, 689);
    EXPECT_FLOAT_EQ(start.steps[0], 0.75f);
    VoiceLfo lfo;
    lfo.start(start);
    for (int i = 0; i < 689; ++i)
        ASSERT_EQ(lfo.tick(), 0.0f) << i;
    EXPECT_NE(lfo.tick(), 0.0f);

    G::LfoStart stepper;
    stepper.shape = VoiceLfo::pitchStepper;
    stepper.increment = 0.25f;
    stepper.stepCount = 4.0f;
    for (int j = 0; j < 4; ++j)
        stepper.steps[j] = 0.1f * static_cast<float>(j + 1);
    lfo.start(stepper);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_FLOAT_EQ(lfo.tick(), stepper.steps[j]);
        lfo.tick();
    }

    int ones = 0;
    const int draws = 20000;
    Olvex::J5M::RandomStream random;
    random.seed(7);
    for (int i = 0; i < draws; ++i)
    {
        const float f = G::drawRandomSource(0.5f, true, random);
        ASSERT_TRUE(f == 0.0f || f == 1.0f);
        ones += f == 1.0f ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(ones) / draws, 0.5, 0.02);
}

TEST(GranularModulators, MatrixRouteEnv2BipolarToCutoff)
{
    Rig rig;
    const int slot = 137;
    rig.set(slot + 1, 6.0f / 15.0f);  // "Env2"
    rig.set(slot + 2, 17.0f / 71.0f); // "Cutoff"
    rig.set(slot + 3, 1.0f);
    rig.set(slot + 6, 2.0f / 3.0f);   // "Bipolar"
    rig.set(35, 0.0f);                // envelope 2 sustain 0: it moves through its decay
    rig.block({noteStart(60, 100)});
    GranularVoice& v = rig.voice(0);
    for (int i = 0; i < 6; ++i)
    {
        rig.block();
        const float env2 = v.modulation[G::ModulationTargetHandler::sourceBase + 6];
        EXPECT_NEAR(v.modulation[17], 2.0f * env2 - 1.0f, 1e-6f);
        EXPECT_NEAR(v.cutoff.target, G::valueTypes().cutoff.normalisedToValue(Olvex::J5M::unitClamped(0.5f + 2.0f * env2 - 1.0f)), 1e-2f);
    }
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(v.modulation[i], i == 17 ? v.modulation[17] : 0.0f) << i;
}

// Sound through the test host ----

struct PhraseRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    std::uint64_t activeAfter = 99;
};

PhraseRender renderPhrase(float rate, int block)
{
    PhraseRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(synthPhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "GranularSynth", rate, block);
    EXPECT_TRUE(driver.valid());
    auto* synth = static_cast<GranularSynth*>(driver.dsp());
    synth->idle();
    setRandomSeedForThread(1);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = synth->activeVoiceCount();
    return r;
}

TEST(GranularSynthSound, PhraseOnTheOscillatorPlaysInTuneAndEndsSilent)
{
    // No sample: the VA oscillator alone (the grain player starts no grain).
    const PhraseRender r = renderPhrase(48000.0f, 512);
    const double hz = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    EXPECT_NEAR(1200.0 * std::log2(autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0) / 220.0), 0.0, 5.0);
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.0 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.25 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.005f);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0u);
}

TEST(GranularSynthSound, OscillatorModeOnASinePlaysItsPitch)
{
    // A3 reads the 256-frame period at 220 Hz; with no spread and position 0 every window
    // restarts at frame 0, four whole periods on.
    const std::string folder = GranularContent::makeFolder("oscillator");
    Rig rig(48000.0f, 512);
    rig.load(folder, "cycle.wav");
    rig.set(G::rowSamplePlaybackMode, 1.0f);
    rig.set(G::rowGrainSpread, 0.0f);
    rig.set(G::rowGrainPosition, 0.0f);
    rig.set(G::rowVaLevel, 0.0f);
    std::vector<float> out;
    for (int i = 0; i < 94; ++i)
    {
        rig.block(i == 0 ? std::vector<xvEvent>{noteStart(57, 100)} : std::vector<xvEvent>{});
        out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    const double hz = fftPeakFrequency(out.data(), 4800, out.size(), 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const SampleScan scan = scanSamples(out.data(), out.size());
    EXPECT_EQ(scan.nonFinite, 0);
    EXPECT_GT(scan.peak, 0.01f);
}

TEST(GranularSynthSound, TheOscillatorsShapeDecidesItsDC)
{
    // The VA oscillator feeds its own output back into its phase by |2 shape - 1|: shape 0.5 is
    // a plain sine; the default shape 0 feeds the output back at full depth, which holds the
    // wave near its negative peak for most of each cycle: a mean of about -2/3 of its peak (the
    // default low-pass takes some of the swing of a high key, not the mean). Shape 1 feeds back
    // the output's square, which keeps the wave about centred.
    const struct
    {
        float shape;
        double lo, hi; // mean over peak
    } cases[] = {{0.0f, -0.85, -0.6}, {0.5f, -0.01, 0.01}, {1.0f, -0.1, 0.1}};
    for (const auto& c : cases)
        for (const int key : {33, 60, 105})
        {
            Rig rig(44100.0f, 512);
            rig.set(G::rowVaShape, c.shape);
            std::vector<float> out;
            for (int i = 0; i < 60; ++i)
            {
                rig.block(i == 0 ? std::vector<xvEvent>{noteStart(key, 100)} : std::vector<xvEvent>{});
                if (i >= 20)
                    out.insert(out.end(), rig.left.begin(), rig.left.end());
            }
            double sum = 0.0;
            for (float v : out)
                sum += v;
            const double ratio = sum / static_cast<double>(out.size()) / scanSamples(out.data(), out.size()).peak;
            EXPECT_GE(ratio, c.lo) << "shape " << c.shape << ", key " << key;
            EXPECT_LE(ratio, c.hi) << "shape " << c.shape << ", key " << key;
        }
}

TEST(GranularSynthSound, TheOscillatorsLevelAndDCHoldAtEveryRate)
{
    // The feedback path's smoothing keeps its 48 kHz time constant above 48 kHz (the written
    // coefficient stands up to 48 kHz): the phrase's level stays within 1 dB of 48 kHz's, and
    // the held A3 keeps the default shape's mean of about -2/3 of its peak (at 192 kHz the
    // written coefficient gave a mean near 0 and a quarter of the level).
    EXPECT_EQ(GranularVoice::feedbackSmoothing(44100.0f), 0.75f);
    const double reference = J5Test::rmsOf(renderPhrase(48000.0f, 512).left);
    ASSERT_GT(reference, 1e-3);
    for (const float rate : {22050.0f, 44100.0f, 88200.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        const PhraseRender r = renderPhrase(rate, 512);
        EXPECT_NEAR(20.0 * std::log10(J5Test::rmsOf(r.left) / reference), 0.0, 1.0);
        const auto from = static_cast<std::size_t>(0.3 * rate), to = static_cast<std::size_t>(0.9 * rate);
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += r.left[i];
        const double ratio = sum / static_cast<double>(to - from) / scanSamples(r.left.data() + from, to - from).peak;
        EXPECT_GE(ratio, -0.85);
        EXPECT_LE(ratio, -0.6);
    }
}

TEST(GranularSynthSound, BlockSizeDoesNotChangeTheRender)
{
    // Each voice draws its grains' starts, reversals and pans and its random sources from a
    // stream of its own (the shared generator gave them in the order the voices' calls fell).
    const PhraseRender one = renderPhrase(44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PhraseRender other = renderPhrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        EXPECT_TRUE(other.ledger.balanced());
    }
    const double hz = fftPeakFrequency(one.left.data(), 8820, 39690, 44100.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
}

TEST(GranularSynthSound, GrainsAndRandomLfosGiveTheSameSamplesAtEveryBlockSize)
{
    // The phrase's overlapping notes: on a sample, with short grains spread over it, panned and
    // half of them reversed; or on the oscillator with a fast random LFO on the cutoff. Each
    // voice draws its grains and its LFOs' values from a stream of its own, so the calls'
    // lengths do not change which voice gets which value.
    const std::string folder = GranularContent::makeFolder("grainphrase");
    const auto grains = [&](GranularSynth& s) {
        s.setData(GranularSynth::folderKey, folder.data(), static_cast<std::int64_t>(folder.size()));
        s.setData(GranularSynth::sampleKey, "noise.wav", 9);
        s.idle();
        s.setParameter(G::rowGrainLength, 0.1f);
        s.setParameter(G::rowGrainInterval, 0.1f);
        s.setParameter(G::rowGrainSpread, 1.0f);
        s.setParameter(G::rowGrainStereoSpread, 1.0f);
        s.setParameter(G::rowReverseProbability, 0.5f);
    };
    const auto randomLfo = [](GranularSynth& s) {
        s.setParameter(G::rowLfoBase, 5.0f / 7.0f);     // "RND1"
        s.setParameter(G::rowLfoBase + 1, 1.0f);        // its fastest
        s.setParameter(137 + 1, 8.0f / 15.0f);          // matrix slot 1: "Lfo1"
        s.setParameter(137 + 2, 17.0f / 71.0f);         // to "Cutoff"
        s.setParameter(137 + 3, 1.0f);
    };
    const struct
    {
        const char* what;
        std::function<void(GranularSynth&)> set;
    } cases[] = {{"grains on a sample", grains}, {"a random LFO on the cutoff", randomLfo}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto play = [&](int block) {
            return J5Test::renderPhrase(synthPhrasePath, "GranularSynth", 44100.0f, block, [&](BlockDriver& d) {
                auto* synth = static_cast<GranularSynth*>(d.dsp());
                synth->idle();
                c.set(*synth);
            });
        };
        const J5Test::PhraseRender one = play(1);
        ASSERT_EQ(one.error, "");
        ASSERT_GT(scanSamples(one.left.data(), one.left.size()).peak, 0.01f);
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const J5Test::PhraseRender other = play(block);
            J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        }
    }
}

TEST(GranularSynthSound, AHeldChordGivesTheSameSamplesAtEveryBlockSize)
{
    // The filter's held states are rounded clear of denormals at control period ends, not at
    // every call's end, and each voice draws its noise from a stream of its own (the shared
    // generator gave each voice other values whenever the calls changed length): a held chord
    // with each noise colour, or none, gives the same samples in calls of any length.
    const auto play = [](int block, float noiseLevel, float colour) {
        Rig rig(44100.0f, block);
        setRandomSeedForThread(1);
        rig.set(G::rowNoiseLevel, noiseLevel);
        rig.set(G::rowNoiseColor, colour);
        std::vector<float> out;
        for (int done = 0; done < 8192; done += block)
        {
            rig.block(done == 0 ? std::vector<xvEvent>{noteStart(57, 100), noteStart(60, 90), noteStart(64, 80)} : std::vector<xvEvent>{});
            out.insert(out.end(), rig.left.begin(), rig.left.end());
        }
        out.resize(8192);
        return out;
    };
    const struct
    {
        const char* what;
        float level, colour;
    } cases[] = {{"no noise", 0.0f, 0.0f}, {"white", 0.5f, 0.0f}, {"brown", 0.5f, 0.5f}, {"pink", 0.5f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> one = play(1, c.level, c.colour);
        ASSERT_GT(scanSamples(one.data(), one.size()).peak, 0.01f);
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const std::vector<float> other = play(block, c.level, c.colour);
            J5Test::expectSameSamples(one, other);
        }
    }
}

TEST(GranularSynthSound, SteadyStateWithStealingAllocatesNothing)
{
    const std::string folder = GranularContent::makeFolder("alloc");
    Rig rig(48000.0f, 256);
    rig.load(folder, "noise.wav");
    rig.set(G::rowNoiseLevel, 0.3f);
    rig.set(G::rowNoiseColor, 1.0f); // pink
    rig.set(G::rowGrainInterval, 0.0f);
    TimedEvent event[1];
    const auto play = [&](int round) {
        for (int k = 0; k < 16; ++k)
        {
            const int key = 48 + (round * 5 + k * 3) % 24;
            event[0] = {rig.driver.position(), k % 2 ? noteStop(key - 3) : noteStart(key, 90)};
            std::size_t next = 0;
            rig.driver.renderBlock(rig.left.data(), rig.right.data(), 256, event, 1, next);
        }
    };
    play(0); // warm up
    const V3Test::AllocationCounter counter;
    for (int round = 1; round < 6; ++round)
        play(round);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(scanSamples(rig.left.data(), rig.left.size()).nonFinite, 0);
}
} // namespace
