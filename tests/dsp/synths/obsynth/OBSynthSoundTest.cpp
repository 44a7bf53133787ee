// OBSynth through the test patch host: the shared phrase in tune at 1x, 2x and 4x
// oversampling, silent after its tail, with every grant returned; the same sound in 1- and
// 4096-frame blocks and with the voices' lanes in one vector or apart; an allocation-free
// steady state with starts, steals and releases.

#include "dsp/synths/obsynth/OBSynth.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"

#include "tests/support/dsp/SteadyRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::OBSynth;

const std::string obPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct ObRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    std::int64_t activeAfter = -1;
};

/** oversamplingIndex: 0 (x1), 1 (x2), 2 (x4). timedControllers: controllers as the library's
    kind 0x40, which the template holds back to their frame (MIDI's 0xB0 acts at the start of its
    block). */
ObRender renderObPhrase(float rate, int block, int oversamplingIndex, bool timedControllers = false)
{
    ObRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(obPhrasePath, rate, midi, error)) << error;
    if (timedControllers)
        for (TimedEvent& t : midi.events)
            if (t.event.type() == 0xB0)
                t.event.kind = 0x40;
    TestPatch patch;
    BlockDriver driver(patch, "OBSynth", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    driver.dsp()->setParameter(OBSynth::Polyphony, 1.0f);
    driver.dsp()->setParameter(OBSynth::Oversampling, static_cast<float>(oversamplingIndex) * 0.5f);
    setRandomSeedForThread(1);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = static_cast<std::int64_t>(static_cast<OBSynth*>(driver.dsp())->activeVoiceCount());
    return r;
}

TEST(OBSynthSound, PhrasePlaysInTuneAtEveryOversamplingAndEndsSilent)
{
    for (const int os : {0, 1, 2})
    {
        SCOPED_TRACE("oversampling index " + std::to_string(os));
        const ObRender r = renderObPhrase(48000.0f, 512, os);
        ASSERT_EQ(r.left.size(), 4.75 * 48000);
        // The held A3, 0.2-0.9 s.
        const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
        const double peak = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(peak / 220.0), 0.0, 5.0) << peak << " Hz";
        // The pedal comes up at 2.75 s; release and the output DC blocker settle well before 4 s.
        const std::size_t quietFrom = std::max(silentFrom(r.left.data(), r.left.size(), 3.1623e-5f),
                                               silentFrom(r.right.data(), r.right.size(), 3.1623e-5f));
        EXPECT_GT(quietFrom, static_cast<std::size_t>(2.7 * 48000));
        EXPECT_LE(quietFrom, static_cast<std::size_t>(4.0 * 48000));
        J5Test::expectBoundedAndAudible(r.left, r.right, 0.02f);
        EXPECT_GT(r.ledger.granted, 0);
        EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
        EXPECT_EQ(r.activeAfter, 0);
    }
}

// Osc 1 a fifth above Osc 2 (mixed out): with hard sync its period follows Osc 2's.
TEST(OBSynthSound, HardSyncMakesOsc1FollowOsc2)
{
    for (const bool sync : {false, true})
    {
        TestPatch patch;
        BlockDriver driver(patch, "OBSynth", 48000.0f, 512);
        xvDSP* dsp = driver.dsp();
        dsp->setParameter(OBSynth::Osc1Frequency, 0.5f + 7.0f / 96.0f);
        dsp->setParameter(OBSynth::OscSync, sync ? 1.0f : 0.0f);
        dsp->setParameter(OBSynth::FltCutoff, 1.0f);
        std::vector<float> l, r;
        driver.render({{0, noteStart(57, 100)}}, 28800, l, r);
        const double hz = autocorrelationPitch(l.data(), 4800, 24000, 48000.0);
        const double expected = sync ? 220.0 : 220.0 * std::exp2(7.0 / 12.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, 10.0) << (sync ? "synced " : "free ") << hz << " Hz";
    }
}

TEST(OBSynthSound, BlockSizeDoesNotChangeTheSound)
{
    for (const int os : {0, 2})
    {
        const ObRender one = renderObPhrase(44100.0f, 1, os, true);
        const ObRender big = renderObPhrase(44100.0f, 4096, os, true);
        ASSERT_EQ(one.left.size(), big.left.size());
        float worst = 0.0f;
        std::size_t at = 0;
        for (std::size_t i = 0; i < one.left.size(); ++i)
            for (const float d : {std::fabs(one.left[i] - big.left[i]), std::fabs(one.right[i] - big.right[i])})
                if (d > worst)
                {
                    worst = d;
                    at = i;
                }
        EXPECT_LT(worst, 1e-4f) << "oversampling index " << os << " at frame " << at;
        EXPECT_TRUE(one.ledger.balanced());
        EXPECT_TRUE(big.ledger.balanced());
    }
}

TEST(OBSynthSound, SteadyRenderWithUnisonOversamplingStealsAndReleasesAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "OBSynth", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    xvDSP* dsp = driver.dsp();
    dsp->setParameter(OBSynth::Polyphony, 1.0f);
    dsp->setParameter(OBSynth::UnisonVoices, 3.0f / 7.0f); // 4 voices per note
    dsp->setParameter(OBSynth::Oversampling, 1.0f);        // x4
    dsp->setParameter(OBSynth::OscSync, 1.0f);
    dsp->setParameter(OBSynth::NoiseMix, 0.3f);
    dsp->setParameter(OBSynth::FltRez, 0.8f);
    dsp->setParameter(OBSynth::GlobalLfoShape, 5.0f / 7.0f); // RND1
    dsp->setParameter(129, 1.0f);                           // global LFO to cutoff
    dsp->setParameter(OBSynth::GlideMode, 1.0f);             // "Poly"
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i)
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 40 == 0)
            events.push_back({i * 300 + 20, raw(0xB0, 64, i % 80 == 0 ? 127 : 0)});
        if (i % 30 == 0)
            events.push_back({i * 300 + 30, controller(1, i % 128)});
    }
    const std::size_t count = events.size();
    const SteadyRender steady = renderSteadily(driver, std::move(events), 1, 400);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_TRUE(steady.finite);
    EXPECT_LE(steady.peak, 4.0f);
    EXPECT_GT(steady.peak, 0.01f);
    EXPECT_GT(steady.delivered, count / 2);
}

namespace
{
/** Both channels of events rendered through an engine with rows set by set, its voices' four
    lanes in one vector or one lane at a time. */
std::vector<float> renderWithLanes(bool lanes, const std::function<void(xvDSP&)>& set, const std::vector<TimedEvent>& events,
                                   std::int64_t frames)
{
    TestPatch patch;
    BlockDriver driver(patch, "OBSynth", 44100.0f, 256);
    static_cast<OBSynth*>(driver.dsp())->setUseLanes(lanes);
    setRandomSeedForThread(3); // before the rows: a random LFO shape draws its first value when set
    set(*driver.dsp());
    std::vector<float> l, r;
    driver.render(events, frames, l, r);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}
} // namespace

TEST(OBSynthSound, FourLanesInOneVectorGiveTheOneLaneSound)
{
    // The four oscillator lanes in one vector against one lane at a time: within -100 dB of the
    // peak, through hard sync, cross-modulation, every shape, level routes, noise, unison and
    // oversampling, and random settings of every row.
    MidiToEvents midi;
    std::string error;
    ASSERT_TRUE(loadMidiEvents(obPhrasePath, 44100.0f, midi, error)) << error;
    const std::vector<TimedEvent> chord{{0, noteStart(36, 127)},   {700, noteStart(60, 90)},   {1500, noteStart(91, 60)},
                                        {3000, controller(1, 100)}, {4000, channelPressure(100)}, {30000, noteStop(36)},
                                        {30000, noteStop(60)},      {30000, noteStop(91)}};
    struct Case
    {
        const char* what;
        std::function<void(xvDSP&)> set;
        const std::vector<TimedEvent>* events;
        std::int64_t frames;
    };
    std::vector<Case> cases = {
        {"the phrase at the defaults", [](xvDSP& d) { d.setParameter(OBSynth::Polyphony, 1.0f); }, &midi.events, midi.lengthFrames},
        {"hard sync, pulses, cross-modulation, noise, 2x",
         [](xvDSP& d) {
             d.setParameter(OBSynth::Polyphony, 1.0f);
             d.setParameter(OBSynth::OscSync, 1.0f);
             d.setParameter(OBSynth::Osc1Frequency, 0.5f + 7.0f / 96.0f);
             d.setParameter(OBSynth::Osc1Shape, 1.0f);
             d.setParameter(OBSynth::Osc2Shape, 0.8f);
             d.setParameter(OBSynth::NoiseMix, 0.4f);
             d.setParameter(OBSynth::SubMix, 0.7f);
             d.setParameter(OBSynth::XModGlobalAmount, 1.0f);
             d.setParameter(OBSynth::Oversampling, 0.5f);
         },
         &chord, 36000},
        {"triangles, unison 4, 4x",
         [](xvDSP& d) {
             d.setParameter(OBSynth::Polyphony, 1.0f);
             d.setParameter(OBSynth::Osc1Shape, 0.0f);
             d.setParameter(OBSynth::Osc2Shape, 0.2f);
             d.setParameter(OBSynth::SubShape, 0.0f);
             d.setParameter(OBSynth::UnisonVoices, 3.0f / 7.0f);
             d.setParameter(OBSynth::Oversampling, 1.0f);
         },
         &chord, 36000},
    };
    for (std::uint32_t trial = 0; trial < 3; ++trial)
        cases.push_back({"random settings", [trial](xvDSP& d) {
                             std::mt19937 rng(40 + trial);
                             std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                             for (int i = 0; i < OBSynth::parameterCount; ++i)
                                 if (i != OBSynth::ArpeggiatorOn && i != OBSynth::StepSequencerOn &&
                                     i != OBSynth::StepSequencerPlayback && i != OBSynth::StepSequencerRecord &&
                                     i != OBSynth::ArpeggiatorHold)
                                     d.setParameter(i, unit(rng));
                         },
                         &chord, 36000});
    for (const Case& c : cases)
    {
        const std::vector<float> together = renderWithLanes(true, c.set, *c.events, c.frames);
        const std::vector<float> apart = renderWithLanes(false, c.set, *c.events, c.frames);
        const float peak = scanSamples(apart.data(), apart.size()).peak;
        ASSERT_GT(peak, 1e-3f) << c.what;
        EXPECT_LE(largestDifference(together, apart), 1e-5f * peak) << c.what;
    }
}

// Random settings of all 719 rows with notes, wheel and pressure: every sample finite and
// bounded, and every grant returned after the notes end.
TEST(OBSynthSound, RandomSettingsRenderFiniteBoundedSound)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 12; ++trial)
    {
        TestPatch patch;
        BlockDriver driver(patch, "OBSynth", 48000.0f, 512);
        for (int i = 0; i < OBSynth::parameterCount; ++i)
            if (i != OBSynth::ArpeggiatorOn && i != OBSynth::StepSequencerOn && i != OBSynth::StepSequencerPlayback &&
                i != OBSynth::StepSequencerRecord && i != OBSynth::ArpeggiatorHold)
                driver.dsp()->setParameter(i, unit(rng));
        const std::vector<TimedEvent> events{{0, noteStart(36, 127)},   {1000, noteStart(60, 90)}, {2000, noteStart(96, 60)},
                                             {3000, controller(1, 100)}, {4000, channelPressure(100)}, {30000, noteStop(36)},
                                             {30000, noteStop(60)},      {30000, noteStop(96)},     {30001, raw(0xB0, 120, 0)}};
        std::vector<float> l, r;
        driver.render(events, 96000, l, r);
        const SampleScan left = scanSamples(l.data(), l.size());
        const SampleScan right = scanSamples(r.data(), r.size());
        EXPECT_EQ(left.nonFinite + right.nonFinite, 0) << "trial " << trial;
        EXPECT_LE(std::max(left.peak, right.peak), 8.0f) << "trial " << trial;
        EXPECT_TRUE(driver.ledger().balanced()) << "trial " << trial << ": " << driver.ledger().granted << " granted, "
                                                << driver.ledger().returned << " returned, "
                                                << static_cast<OBSynth*>(driver.dsp())->activeVoiceCount() << " in use";
    }
}
} // namespace
