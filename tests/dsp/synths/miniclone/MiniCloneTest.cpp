// MiniClone through the test host: the shared phrase in poly and unison, block-size
// independence, the allocation-free audio path; then parameters, voices and note handling.

#include "dsp/synths/miniclone/MiniClone.h"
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
using Olvex::J5M::MiniClone;
using Olvex::J5M::MiniCloneVoice;
using MP = MiniClone::Param;

const std::string clonePhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** Normalised value of list item i of a list with steps + 1 items. */
float cloneItem(int i, int steps) { return static_cast<float>(i) / static_cast<float>(steps); }

struct CloneRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

/** A sound that draws at every stage: white noise in the mix, analogue drift and start phases,
    the resonant filter's noise and the random LFO on the cutoff. */
void setDrawingEverywhere(Olvex::J5M::xvDSP& dsp)
{
    dsp.setParameter(MP::noiseVolume, 0.4f);
    dsp.setParameter(MP::lpfCutoff, 0.6f);
    dsp.setParameter(MP::lpfReso, 0.6f);
    dsp.setParameter(MP::analogueNess, 0.5f);
    dsp.setParameter(MP::lfoShape, cloneItem(5, 18));
    dsp.setParameter(MP::lfoSpeed, 0.7f);
    dsp.setParameter(MP::modSourceLeft, cloneItem(3, 9));
    dsp.setParameter(MP::modSourceRight, cloneItem(3, 9));
    dsp.setParameter(MP::filterModulation, 1.0f);
    dsp.setParameter(MP::modWheelParameter, 0.5f);
}

CloneRender renderClonePhrase(float rate, int block, float polyphony)
{
    CloneRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(clonePhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "MiniClone", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    driver.dsp()->setParameter(MP::polyphony, polyphony);
    setRandomSeedForThread(7);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

/** A MiniClone on a test patch, driven directly. */
struct CloneRig
{
    explicit CloneRig(float rate = 48000.0f, int block = 256) : driver(patch, "MiniClone", rate, block), block(block)
    {
        setRandomSeedForThread(3);
    }
    MiniClone& engine() { return *static_cast<MiniClone*>(driver.dsp()); }
    int send(const xvEvent& e, std::int32_t offset = 0)
    {
        xvEvent copy = e;
        copy.frameOffset = offset;
        return engine().processEvent(&copy);
    }
    void set(int index, float value) { engine().setParameter(index, value); }
    /** Renders frames through process (in block-sized calls) and returns the left channel. */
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
    std::vector<MiniCloneVoice*> voices()
    {
        std::vector<MiniCloneVoice*> out;
        for (Olvex::J5M::J5Voice* v = engine().firstVoice(); v; v = v->nextOfUser)
            out.push_back(static_cast<MiniCloneVoice*>(v));
        return out;
    }
    TestPatch patch;
    BlockDriver driver;
    int block;
};

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The sound through the test host ----

TEST(MiniClonePhrase, PlaysInTuneInPolyAndUnisonEndsSilentAndReturnsEveryGrant)
{
    struct Case
    {
        float polyphony;
        const char* what;
    };
    for (const Case c : {Case{cloneItem(4, 5), "4 Voices"}, Case{cloneItem(5, 5), "Unison"}, Case{0.0f, "Legato"}})
    {
        SCOPED_TRACE(c.what);
        const CloneRender r = renderClonePhrase(48000.0f, 512, c.polyphony);
        ASSERT_EQ(r.left.size(), 4.75 * 48000);
        const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << hz << " Hz";
        // D4 is held by the pedal until 2.75 s; the amplitude release (0.8 s) ends it.
        const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
        EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
        EXPECT_LE(quietFrom, static_cast<std::size_t>(3.7 * 48000));
        J5Test::expectBoundedAndAudible(r.left, r.right, 0.02f);
        EXPECT_EQ(r.left, r.right);
        EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
        EXPECT_GT(r.ledger.granted, 0);
        EXPECT_EQ(r.activeAfter, 0);
    }
}

TEST(MiniClonePhrase, OtherRatesAndBlockSizesGiveTheSameSound)
{
    for (const float polyphony : {cloneItem(4, 5), cloneItem(5, 5)})
    {
        SCOPED_TRACE(polyphony);
        const CloneRender one = renderClonePhrase(44100.0f, 1, polyphony);
        const CloneRender big = renderClonePhrase(44100.0f, 4096, polyphony);
        ASSERT_EQ(one.left.size(), big.left.size());
        for (const CloneRender* r : {&one, &big})
        {
            EXPECT_NEAR(cents(autocorrelationPitch(r->left.data(), 8820, 39690, 44100.0), 220.0), 0.0, 5.0);
            EXPECT_TRUE(r->ledger.balanced());
            EXPECT_LE(silentFrom(r->left.data(), r->left.size(), 3.1623e-5f), static_cast<std::size_t>(3.7 * 44100));
        }
        // Control updates count frames per voice, envelopes run span-wise and each voice draws from
        // a stream of its own seeded in note order: the same samples over the whole phrase, also
        // for the notes that start after a voice ended inside a longer span.
        float worst = 0.0f;
        for (std::size_t i = 0; i < one.left.size(); ++i)
            worst = std::max(worst, std::fabs(one.left[i] - big.left[i]));
        EXPECT_LT(worst, 1e-4f);
        if (polyphony == cloneItem(5, 5))
            continue; // unison voices sum with their random relative phases: the level is not comparable
        const std::vector<float> a = rmsEnvelope(one.left.data(), one.left.size(), 2205);
        const std::vector<float> b = rmsEnvelope(big.left.data(), big.left.size(), 2205);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t w = 0; w < a.size(); ++w)
            EXPECT_NEAR(a[w], b[w], 0.15f * std::max(a[w], b[w]) + 1e-5f) << "window " << w;
    }
}

TEST(MiniClonePhrase, EveryRandomDrawGivesTheSameSamplesAtAnyBlockSize)
{
    // Each voice (its noise lane apart) and the LFO draw from streams of their own, seeded in note
    // order: neither the order in which the voices render a call, nor the call length, nor the
    // frame at which an ended voice leaves moves another draw. A voice reads the call's LFO at
    // its own frames (a voice started inside a call, or a legato change in unison, read it from
    // the call's first frame), and its noise takes its colour at the control update (it was
    // white for the whole first call of a voice). Overlapping notes within the voice limit, and
    // notes that start after one has ended inside a call.
    const std::vector<TimedEvent> notes{{1000, noteStart(57, 100)}, {9011, noteStart(64, 90)},  {20017, noteStart(60, 70)},
                                        {30001, noteStop(57)},      {33007, noteStop(64)},      {52009, noteStart(67, 110)},
                                        {61013, noteStop(60)},      {70003, noteStart(62, 80)}, {80021, noteStop(67)},
                                        {90007, noteStop(62)}};
    struct Case
    {
        float polyphony, noiseColor;
        const char* what;
    };
    for (const Case c : {Case{cloneItem(4, 5), 0.0f, "4 voices, white"}, Case{cloneItem(5, 5), 0.0f, "unison, white"},
                         Case{cloneItem(4, 5), 1.0f, "4 voices, pink"}, Case{cloneItem(5, 5), 0.5f, "unison, brown"}})
    {
        SCOPED_TRACE(c.what);
        const auto play = [&](int block) {
            TestPatch patch;
            BlockDriver driver(patch, "MiniClone", 48000.0f, block);
            std::vector<float> left, right;
            EXPECT_TRUE(driver.valid());
            if (!driver.valid())
                return left;
            driver.dsp()->setParameter(MP::polyphony, c.polyphony);
            setDrawingEverywhere(*driver.dsp());
            driver.dsp()->setParameter(MP::noiseColor, c.noiseColor);
            setRandomSeedForThread(7);
            driver.render(notes, 120000, left, right, block);
            return left;
        };
        const std::vector<float> ref = play(512);
        J5Test::expectBoundedAndAudible(ref, ref, 0.01f);
        for (const int block : {1, 37, 4096})
        {
            SCOPED_TRACE(block);
            const std::vector<float> r = play(block);
            J5Test::expectSameSamples(r, ref);
        }
    }
}

TEST(MiniClonePhrase, SteadyRenderWithStartsStealsAndReleasesAllocatesNothing)
{
    for (const float polyphony : {0.0f, cloneItem(3, 5), cloneItem(5, 5)})
    {
        SCOPED_TRACE(polyphony);
        TestPatch patch;
        BlockDriver driver(patch, "MiniClone", 48000.0f, 256);
        ASSERT_TRUE(driver.valid());
        driver.dsp()->setParameter(MP::polyphony, polyphony);
        driver.dsp()->setParameter(MP::glideMode, 0.5f);
        driver.dsp()->setParameter(MP::noiseVolume, 0.5f);
        driver.dsp()->setParameter(MP::noiseColor, 1.0f);
        driver.dsp()->setParameter(MP::lfoShape, cloneItem(5, 18));
        std::vector<TimedEvent> events;
        std::int64_t t = 0;
        for (int i = 0; i < 300; ++i, t += 400)
        {
            events.push_back({t, noteStart(40 + (i * 7) % 36, 30 + i % 90)});
            events.push_back({t + (i % 3 == 0 ? 300 : 1100), noteStop(40 + (i * 7) % 36)});
            if (i % 25 == 0)
                events.push_back({t + 50, pitchBend(0.5f)});
            if (i % 40 == 20)
                events.push_back({t + 20, raw(0xB0, 64, 127)});
            if (i % 40 == 30)
                events.push_back({t + 20, raw(0xB0, 64, 0)});
            if (i % 40 == 39)
                events.push_back({t + 10, raw(0xB0, 123, 0)});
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
        EXPECT_GT(driver.ledger().ends, 10);
    }
}

// Engine and parameters ----

TEST(MiniClone, PolyphonyGivesVoiceCountsAndOnlyRealChangesRaiseTheFlag)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    struct Case
    {
        int item;
        int voices;
        bool unison, retrigger;
    };
    const Case cases[] = {{0, 1, false, false}, {1, 1, false, true}, {2, 2, false, false},
                          {3, 3, false, false}, {4, 4, false, false}, {5, 3, true, false}};
    for (const Case& c : cases)
    {
        rig.set(MP::polyphony, cloneItem(c.item, 5));
        EXPECT_EQ(e.getVoiceCountSetting(), c.voices) << c.item;
        EXPECT_EQ(e.isUnison(), c.unison) << c.item;
        EXPECT_EQ(e.isRetrigger(), c.retrigger) << c.item;
    }
    EXPECT_FALSE(e.voiceCountChanged()) << "without voices the limit changes at once";
    EXPECT_EQ(e.getVoiceLimit(), 3);
    rig.send(noteStart(57, 100));
    rig.render(64);
    rig.set(MP::polyphony, cloneItem(3, 5));
    EXPECT_FALSE(e.voiceCountChanged()) << "Unison and 3 Voices both hold three";
    rig.set(MP::polyphony, cloneItem(2, 5));
    EXPECT_TRUE(e.voiceCountChanged()) << "a sounding engine changes at the next render";
}

TEST(MiniClone, AVoiceCountChangeEndsEveryVoiceAtTheNextRender)
{
    CloneRig rig;
    rig.set(MP::polyphony, cloneItem(4, 5));
    rig.render(64);
    for (const int key : {50, 54, 57})
        rig.send(noteStart(key, 100));
    rig.render(256);
    EXPECT_EQ(rig.voices().size(), 3u);
    const int resetsBefore = rig.driver.ledger().resets;
    rig.set(MP::polyphony, cloneItem(2, 5));
    rig.render(1);
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_EQ(rig.engine().getVoiceLimit(), 2);
    EXPECT_EQ(rig.driver.ledger().resets, resetsBefore + 1);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(MiniClone, FirstNotesAfterStreamInfoAreNotEndedByTheFirstRender)
{
    CloneRig rig;
    rig.set(MP::polyphony, cloneItem(4, 5));
    rig.engine().setStreamInfo(&rig.patch.info); // a fresh stream with a new voice count
    rig.send(noteStart(57, 100));
    const std::vector<float> out = rig.render(2048);
    EXPECT_EQ(rig.voices().size(), 1u);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f);
}

TEST(MiniClone, OscillatorThreeWithLfoRangeAndNoKeyboardReadsTheRateType)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    rig.set(MP::osc3Range, 0.0f); // "LFO"
    rig.set(MP::osc3Control, 0.0f);
    rig.set(MP::osc3Pitch, 0.0f);
    EXPECT_NEAR(261.63f * e.oscRange[2] * e.oscPitch[2], 0.1f, 1e-4f);
    rig.set(MP::osc3Pitch, 1.0f);
    EXPECT_NEAR(261.63f * e.oscRange[2] * e.oscPitch[2], 50.0f, 0.01f);
    rig.set(MP::osc3Control, 1.0f); // keyboard control: semitones again (+7 at 1)
    EXPECT_NEAR(e.oscPitch[2], std::exp2(7.0f / 12.0f), 1e-5f);
    // Global pitch moves the lanes together; lane 2 stays relative to it.
    rig.set(MP::globalPitchTune, 1.0f);
    EXPECT_NEAR(e.oscPitch[0], 2.0f, 1e-5f);
    EXPECT_NEAR(e.oscPitch[1], 2.0f, 1e-5f);
    EXPECT_NEAR(e.oscPitch[2], 2.0f * std::exp2(7.0f / 12.0f), 1e-4f);
}

TEST(MiniClone, FeedbackIsSilentUntilExternalInputIsOn)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    rig.set(MP::externalInputVolume, 0.5f);
    EXPECT_EQ(e.outputTargets[0], 0.0f);
    EXPECT_FLOAT_EQ(e.outputTargets[3], 0.25f) << "the saturation blend follows Feedback alone";
    rig.set(MP::externalInputEnabled, 1.0f);
    EXPECT_FLOAT_EQ(e.outputTargets[0], 1.0f);
    rig.set(MP::externalInputInvert, 1.0f);
    EXPECT_FLOAT_EQ(e.outputTargets[0], -1.0f);
}

TEST(MiniClone, OnlyTheModWheelIsTempoSyncable)
{
    CloneRig rig;
    for (int i = -1; i <= MiniClone::parameterCount; ++i)
        EXPECT_EQ(rig.engine().isTempoSyncable(i), i == MP::modWheelParameter) << i;
}

TEST(MiniClone, TableRowsAndDefaults)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    EXPECT_EQ(e.getCount(0), MiniClone::parameterCount);
    struct Row
    {
        int index;
        const char* id;
        const char* label;
        float defaultValue;
    };
    const Row rows[] = {{0, "Polyphony", "Polyphony", 0.0f},
                        {4, "ExternalInputVolume", "Feedback", 0.0f},
                        {7, "Osc1Shape", "Osc 1 Shape", 0.57143f},
                        {24, "LpfCutoff", "LPF Cutoff", 1.0f},
                        {41, "ModSourceRight", "Mod Source 2", 1.0f},
                        {52, "PitchBendUpRange", "Pitch Bend Up", 0.083333f},
                        {59, "LfoLevel", "Lfo Range", 1.0f},
                        {60, "VcaModulation", "VCA Modulation", 0.0f}};
    for (const Row& r : rows)
    {
        const auto* info = e.getParameterInfo(r.index);
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_STREQ(info->id, r.id);
        EXPECT_STREQ(info->label, r.label);
        EXPECT_EQ(info->index, r.index);
        EXPECT_FLOAT_EQ(info->defaultValue, r.defaultValue);
    }
    EXPECT_EQ(e.getParameterInfo(61), nullptr);
    // Envelope times read their measured pairs: amp attack 0.1 -> 0.01 s, amp release 1 -> 3600 s.
    EXPECT_NEAR(e.getParameterInfo(MP::env1Attack)->type->normalisedToValue(0.1f), 0.01f, 1e-6f);
    EXPECT_NEAR(e.getParameterInfo(MP::env1Release)->type->normalisedToValue(1.0f), 3600.0f, 1e-2f);
    EXPECT_NEAR(e.getParameterInfo(MP::env1Release)->type->normalisedToValue(0.25f), 0.8f, 1e-5f);
    char unit[16] = {};
    e.getParameterInfo(MP::fltDecay)->type->getUnitText(unit, sizeof unit, 0.5f);
    EXPECT_STREQ(unit, "s");
    // Bend ranges go to the patch in semitones / 24.
    rig.set(MP::pitchBendUpRange, 1.0f);
    EXPECT_FLOAT_EQ(rig.patch.patchParameters[26], 0.5f);
}

TEST(MiniClone, LfoSyncSwitchesRowThirtyNineAndFollowsTheTempo)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    const int kind3Before = rig.driver.ledger().countOf(3);
    rig.set(MP::lfoSpeed, cloneItem(10, 16)); // "4" once synced
    const float stored = e.getParameter(MP::lfoSpeed);
    rig.set(MP::lfoSync, 1.0f);
    EXPECT_EQ(rig.driver.ledger().countOf(3), kind3Before + 1);
    int items = 0;
    ASSERT_NE(e.getParameterInfo(MP::lfoSpeed)->type->getItems(&items), nullptr);
    EXPECT_EQ(items, 17);
    EXPECT_EQ(e.getParameter(MP::lfoSpeed), stored);
    EXPECT_NEAR(e.getLfo().increment, 2.0f * 2.0f / 48000.0f, 1e-9f) << "one cycle per beat at 120 BPM: 2 Hz";
    rig.set(MP::lfoSpeed, 0.0f); // "8/4"
    EXPECT_NEAR(e.getLfo().increment, 2.0f * 0.25f / 48000.0f, 1e-10f);
    rig.patch.info.setTempo(60.0);
    e.tempoChanged(0x20, 0.0);
    EXPECT_NEAR(e.getLfo().increment, 2.0f * 0.125f / 48000.0f, 1e-10f);
    rig.set(MP::lfoSync, 0.0f);
    EXPECT_EQ(e.getParameterInfo(MP::lfoSpeed)->type->getItems(&items), nullptr);
    EXPECT_NEAR(e.getLfo().increment, 2.0f * 0.1f / 48000.0f, 1e-10f);
}

TEST(MiniClone, LfoDirectionAndLevelShapeTheSharedBuffer)
{
    CloneRig rig(48000.0f, 512);
    MiniClone& e = rig.engine();
    rig.set(MP::lfoShape, cloneItem(3, 18)); // Sine
    rig.set(MP::lfoSpeed, 1.0f);             // 50 Hz: 960 frames per cycle
    struct Case
    {
        int direction;
        float level, low, high;
    };
    for (const Case c : {Case{2, 1.0f, -1.0f, 1.0f}, Case{0, 1.0f, 0.0f, 1.0f}, Case{1, 1.0f, -1.0f, 0.0f},
                         Case{2, 0.0f, 0.0f, 0.0f}, Case{0, 0.0f, 0.5f, 0.5f}})
    {
        rig.set(MP::lfoDirection, cloneItem(c.direction, 2));
        rig.set(MP::lfoLevel, c.level);
        float low = 10.0f, high = -10.0f;
        for (int b = 0; b < 4; ++b)
        {
            rig.render(512);
            const float* lfo = e.lfoBuffer();
            low = std::min(low, *std::min_element(lfo, lfo + 512));
            high = std::max(high, *std::max_element(lfo, lfo + 512));
        }
        EXPECT_NEAR(low, c.low, 1e-3f) << c.direction << " " << c.level;
        EXPECT_NEAR(high, c.high, 1e-3f) << c.direction << " " << c.level;
    }
}

// Voices ----

TEST(MiniClone, UnisonVoicesSoundAtPlusAndMinusPointTwoFourSemitones)
{
    CloneRig rig;
    rig.set(MP::polyphony, 1.0f);
    rig.set(MP::unisonDetuneAmount, 1.0f);
    rig.render(64);
    rig.send(noteStart(57, 100));
    rig.render(64);
    const auto v = rig.voices();
    ASSERT_EQ(v.size(), 3u);
    std::vector<float> pitches;
    for (const MiniCloneVoice* voice : v)
    {
        pitches.push_back(voice->pitch);
        EXPECT_NEAR(voice->frequency, 440.0f * std::exp2((voice->pitch - 69.0f) / 12.0f), 1e-3f);
    }
    std::sort(pitches.begin(), pitches.end());
    EXPECT_NEAR(pitches[0], 56.76f, 1e-4f);
    EXPECT_NEAR(pitches[1], 57.0f, 1e-4f);
    EXPECT_NEAR(pitches[2], 57.24f, 1e-4f);
    // A second key retargets all three.
    rig.send(noteStart(60, 100));
    rig.render(64);
    ASSERT_EQ(rig.voices().size(), 3u);
    for (const MiniCloneVoice* voice : rig.voices())
        EXPECT_EQ(voice->note, 60);
}

TEST(MiniClone, GlideLengthsFollowTheIntervalAndItsDirection)
{
    struct Case
    {
        int from, to;
        float perSemitone;
    };
    for (const Case c : {Case{48, 60, 0.060465112f}, Case{60, 48, -0.0976744f}})
    {
        CloneRig rig;
        rig.set(MP::glideMode, 1.0f); // All
        rig.set(MP::glideTime, 1.0f);
        rig.send(noteStart(c.from, 100));
        rig.render(256);
        rig.send(noteStart(c.to, 100));
        rig.render(1); // the legato record applies after its one-frame delay
        const auto v = rig.voices();
        ASSERT_EQ(v.size(), 1u);
        const float interval = static_cast<float>(c.to - c.from);
        EXPECT_EQ(v[0]->glideFramesLeft, static_cast<std::int32_t>(1.0f * c.perSemitone * interval * 48000.0f)) << c.from;
        EXPECT_EQ(v[0]->note, c.to);
        EXPECT_FLOAT_EQ(v[0]->glidePitchOffset, static_cast<float>(c.from - c.to));
    }
}

TEST(MiniClone, RetriggerRestartsTheEnvelopesOfAGlidingVoiceAndLegatoDoesNot)
{
    for (const int mode : {0, 1}) // "Legato", "Retrigger"
    {
        CloneRig rig;
        rig.set(MP::polyphony, cloneItem(mode, 5));
        rig.set(MP::glideMode, 1.0f);
        rig.send(noteStart(48, 100));
        rig.render(4096);
        rig.send(noteStart(55, 100));
        rig.render(2);
        const auto v = rig.voices();
        ASSERT_EQ(v.size(), 1u) << "the one voice is retargeted, not replaced";
        EXPECT_EQ(v[0]->note, 55);
        EXPECT_EQ(v[0]->ampEnv.stage, mode == 1 ? 0 : 1) << mode;
        EXPECT_EQ(v[0]->ampEnv.value < 0.1f, mode == 1) << mode;
    }
}

TEST(MiniClone, VcaModulationWithZeroModulationIsSilent)
{
    CloneRig rig;
    rig.set(MP::vcaModulation, 1.0f);
    rig.send(noteStart(57, 100));
    const std::vector<float> out = rig.render(4096);
    EXPECT_EQ(rig.voices().size(), 1u);
    for (const float x : out)
        ASSERT_EQ(x, 0.0f);
}

TEST(MiniClone, ANoteOnOutsideDispatchSoundsAtItsOffsetPlusOne)
{
    std::vector<float> at[2];
    for (int k = 0; k < 2; ++k)
    {
        CloneRig rig(48000.0f, 512);
        rig.send(noteStart(57, 100), k == 0 ? 0 : 10);
        at[k] = rig.render(1024);
    }
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(at[1][static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_EQ(at[0][0], 0.0f);
    for (std::size_t i = 0; i + 10 < 1024; ++i)
        ASSERT_EQ(at[1][i + 10], at[0][i]) << i;
    EXPECT_GT(*std::max_element(at[1].begin(), at[1].end()), 0.05f);
}

TEST(MiniClone, PitchBendUsesTheUpOrDownRange)
{
    CloneRig rig;
    rig.send(pitchBend(0.5f, 2, 2));
    EXPECT_FLOAT_EQ(rig.engine().getBend(), 1.0f);
    EXPECT_NEAR(rig.engine().getPitchScale(), std::exp2(1.0f / 12.0f) / 48000.0f, 1e-12f);
    rig.send(pitchBend(-1.0f, 2, 12));
    EXPECT_FLOAT_EQ(rig.engine().getBend(), -12.0f);
    rig.send(raw(0xB0, 121, 0));
    EXPECT_EQ(rig.engine().getBend(), 0.0f);
    EXPECT_FLOAT_EQ(rig.engine().getPitchScale(), 1.0f / 48000.0f);
}

TEST(MiniClone, ModulationPitchTableIsClampedAtBothEnds)
{
    const float* t = MiniClone::modulationPitchTable();
    EXPECT_FLOAT_EQ(t[488], 1.0f);
    EXPECT_FLOAT_EQ(MiniClone::modulationPitch(0.0f), 1.0f);
    EXPECT_EQ(MiniClone::modulationPitch(-1.0f), t[0]);
    EXPECT_EQ(MiniClone::modulationPitch(-40.0f), t[0]);
    EXPECT_EQ(MiniClone::modulationPitch(40.0f), t[1022]);
    EXPECT_EQ(MiniClone::modulationPitch(NAN), t[0]);
}

TEST(MiniClone, SpansLongerThanTheStreamBlockAreRenderedInParts)
{
    // LFO modulating oscillator 1's pitch: a scratch buffer written past its end would change the sound.
    std::vector<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        CloneRig rig(48000.0f, 64);
        rig.set(MP::modSourceLeft, cloneItem(3, 9));
        rig.set(MP::modSourceRight, cloneItem(3, 9));
        rig.set(MP::oscillator1Modulation, 1.0f);
        rig.set(MP::modWheelParameter, 1.0f);
        rig.set(MP::lfoSpeed, 0.6f);
        rig.send(noteStart(57, 100));
        outputs[k].assign(4096, 0.0f);
        std::vector<float> right(4096);
        if (k == 0)
            for (int b = 0; b < 64; ++b)
            {
                std::size_t none = 0;
                rig.driver.renderBlock(outputs[k].data() + 64 * b, right.data() + 64 * b, 64, nullptr, 0, none);
            }
        else
        {
            std::size_t none = 0;
            rig.driver.renderBlock(outputs[k].data(), right.data(), 4096, nullptr, 0, none); // 64 times the block
        }
    }
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(outputs[1][i], outputs[0][i], 1e-6f) << i;
}

TEST(MiniClone, AFreshStartClearsBothLaddersAndTheDcStage)
{
    CloneRig rig;
    MiniCloneVoice voice;
    std::fill(std::begin(voice.modern), std::end(voice.modern), 0.7f);
    voice.modernS4Prev = voice.modernA4Prev = 0.3f;
    std::fill(std::begin(voice.classic), std::end(voice.classic), -0.4f);
    voice.dcOutput = voice.dcPrevious = 0.9f;
    voice.lastOutput = 0.5f;
    voice.start(noteStart(57, 100), &rig.engine(), 0, 0.0f, 57.0f, 0.0f);
    for (const float s : voice.modern)
        EXPECT_EQ(s, 0.0f);
    for (const float s : voice.classic)
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(voice.modernS4Prev, 0.0f);
    EXPECT_EQ(voice.modernA4Prev, 0.0f);
    EXPECT_EQ(voice.dcOutput, 0.0f);
    EXPECT_EQ(voice.dcPrevious, 0.0f);
    EXPECT_EQ(voice.lastOutput, 0.0f);
}

TEST(MiniClone, BothLaddersPassTheNoteAndSwitchWhileSounding)
{
    for (const float model : {0.0f, 1.0f})
    {
        CloneRig rig;
        rig.set(MP::filterModel, model);
        rig.set(MP::lpfCutoff, 0.6f);
        rig.set(MP::lpfReso, 0.3f);
        rig.send(noteStart(57, 100));
        const std::vector<float> out = rig.render(48000);
        const double hz = autocorrelationPitch(out.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << model;
        const SampleScan scan = scanSamples(out.data(), out.size());
        EXPECT_EQ(scan.nonFinite, 0);
        EXPECT_EQ(scan.denormal, 0);
        EXPECT_GT(scan.peak, 0.02f);
        rig.set(MP::filterModel, 1.0f - model);
        const std::vector<float> after = rig.render(4800);
        EXPECT_GT(*std::max_element(after.begin(), after.end()), 0.02f);
    }
}

// Notes ----

TEST(MiniClone, PedalHoldsReleasedKeysAndReleasesExactlyThoseOnLift)
{
    CloneRig rig;
    rig.set(MP::polyphony, cloneItem(4, 5));
    rig.render(64);
    rig.send(noteStart(50, 100));
    rig.send(noteStart(54, 100));
    rig.render(256);
    rig.send(raw(0xB0, 64, 127));
    rig.send(noteStop(50));
    rig.send(noteStop(54));
    rig.render(64);
    for (const MiniCloneVoice* v : rig.voices())
        EXPECT_EQ(v->state, 2) << v->note;
    rig.send(noteStart(54, 100)); // struck again: a new voice at 4
    rig.render(64);
    rig.send(raw(0xB0, 64, 0));
    int released = 0, sounding = 0;
    for (const MiniCloneVoice* v : rig.voices())
        (v->state == 1 ? released : sounding) += v->state == 1 || v->state == 4 ? 1 : 0;
    EXPECT_EQ(released, 2);
    EXPECT_EQ(sounding, 1);
    // Controller 121 lifts the pedal too.
    rig.send(raw(0xB0, 64, 127));
    rig.send(noteStop(54));
    rig.render(64);
    rig.send(raw(0xB0, 121, 0));
    EXPECT_FALSE(rig.engine().isSustainDown());
    for (const MiniCloneVoice* v : rig.voices())
        EXPECT_NE(v->state, 2) << v->note;
}

TEST(MiniClone, MonoReleaseFallsBackToTheKeyStillHeld)
{
    CloneRig rig;
    rig.send(noteStart(57, 100));
    rig.render(256);
    rig.send(noteStart(60, 100));
    rig.render(4096); // the first voice fades out (50 ms) and leaves
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0]->note, 60);
    rig.send(noteStop(60));
    rig.render(64);
    ASSERT_EQ(rig.voices().size(), 1u);
    EXPECT_EQ(rig.voices()[0]->note, 57);
    EXPECT_EQ(rig.voices()[0]->state, 4);
    EXPECT_EQ(rig.driver.ledger().granted, rig.driver.ledger().returned + 1) << "only the sounding voice holds its grant";
}

TEST(MiniClone, NoteOffWithAnOffsetIsQueuedAndMidiNoteOffIsImmediate)
{
    CloneRig rig(48000.0f, 512);
    rig.send(noteStart(57, 100));
    rig.render(512);
    rig.send(noteStop(57), 5);
    EXPECT_EQ(rig.engine().queuedEventCount(), 1);
    EXPECT_EQ(rig.voices()[0]->state, 4);
    rig.render(8);
    EXPECT_EQ(rig.voices()[0]->state, 1);
    CloneRig midi(48000.0f, 512);
    midi.send(noteStart(57, 100));
    midi.render(512);
    midi.send(raw(0x80, 57, 0), 5);
    EXPECT_EQ(midi.engine().queuedEventCount(), 0);
    EXPECT_EQ(midi.voices()[0]->state, 1);
}

TEST(MiniClone, AllNotesOffLeavesPendingStartsAlone)
{
    CloneRig rig;
    rig.set(MP::polyphony, cloneItem(4, 5));
    rig.render(64);
    rig.send(noteStart(50, 100));
    rig.render(64);
    rig.send(noteStart(54, 100), 30); // pending: its start record is stamped
    rig.send(raw(0xB0, 123, 0));
    const auto v = rig.voices();
    ASSERT_EQ(v.size(), 2u);
    for (const MiniCloneVoice* voice : v)
        EXPECT_EQ(voice->state, voice->note == 50 ? 0 : 4) << voice->note;
    rig.render(64);
    for (const MiniCloneVoice* voice : rig.voices())
    {
        if (voice->note == 54)
        {
            EXPECT_FALSE(voice->ampEnv.isFinished());
        }
    }
}

TEST(MiniClone, PressureReachesTheVoices)
{
    CloneRig rig;
    rig.set(MP::polyphony, cloneItem(4, 5));
    rig.render(64);
    rig.send(noteStart(50, 100));
    rig.send(noteStart(54, 100));
    rig.render(64);
    rig.send(keyPressure(0, 100));
    for (const MiniCloneVoice* v : rig.voices())
        EXPECT_FLOAT_EQ(v->sources[MiniCloneVoice::pressure], 100.0f * 100.0f * 6.200012e-5f + 1e-8f);
    rig.send(keyPressure(54, 10));
    for (const MiniCloneVoice* v : rig.voices())
        EXPECT_FLOAT_EQ(v->sources[MiniCloneVoice::pressure], (v->note == 54 ? 100.0f : 10000.0f) * 6.200012e-5f + 1e-8f);
    rig.send(channelPressure(127));
    for (const MiniCloneVoice* v : rig.voices())
        EXPECT_FLOAT_EQ(v->sources[MiniCloneVoice::pressure], 127.0f * 127.0f * 6.200012e-5f + 1e-8f);
}

TEST(MiniClone, VelocityMapsToTheVelocitySource)
{
    for (const int velocity : {0, 127})
    {
        CloneRig rig;
        rig.send(noteStart(57, velocity));
        rig.render(64);
        ASSERT_EQ(rig.voices().size(), 1u);
        EXPECT_NEAR(rig.voices()[0]->sources[MiniCloneVoice::velocity], velocity == 127 ? 1.0f : 0.0f, 1e-3f);
    }
}

TEST(MiniClone, UnhandledKindsAnswerZeroAndNoObserverMeansNoNote)
{
    CloneRig rig;
    for (const int kind : {0x00, 0x70, 0x90, 0xC0, 0xE0, 0xF0})
        EXPECT_EQ(rig.send(raw(kind, 60, 100)), 0) << kind;
    EXPECT_EQ(rig.engine().processEvent(nullptr), 0);
    TestPatch patch;
    MiniClone lone(&patch, &patch.info);
    lone.setStreamInfo(&patch.info);
    xvEvent on = noteStart(57, 100);
    EXPECT_EQ(lone.processEvent(&on), 1);
    EXPECT_EQ(lone.firstVoice(), nullptr);
    EXPECT_EQ(lone.heldNotes().count(), 0);
}

TEST(MiniClone, BadParameterValuesAreIgnoredOrLimited)
{
    CloneRig rig;
    MiniClone& e = rig.engine();
    rig.set(MP::lpfCutoff, NAN);
    EXPECT_EQ(e.getParameter(MP::lpfCutoff), 1.0f);
    rig.set(MP::lpfCutoff, 7.0f);
    EXPECT_EQ(e.getParameter(MP::lpfCutoff), 1.0f);
    rig.set(MP::lpfReso, -3.0f);
    EXPECT_EQ(e.getParameter(MP::lpfReso), 0.0f);
    rig.set(61, 0.5f);
    rig.set(-1, 0.5f);
    rig.send(noteStart(57, 100));
    const std::vector<float> out = rig.render(2048);
    EXPECT_EQ(scanSamples(out.data(), out.size()).nonFinite, 0);
}
} // namespace
