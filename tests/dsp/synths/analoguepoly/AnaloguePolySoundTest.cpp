// AnaloguePoly through the test patch host: the shared phrase in tune, silent after its tail,
// with every grant returned; the pitch of each source; the same samples at every block
// size; an allocation-free steady state with starts, steals and releases.

#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/TestPatch.h"

#include "tests/support/dsp/SteadyRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;

const std::string phrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct Render
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

Render renderPhrase(float rate, int block)
{
    Render r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(phrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "AnaloguePoly", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    setRandomSeedForThread(1);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

TEST(AnaloguePolySound, PhrasePlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    const Render r = renderPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    // The held A3, 0.2-0.9 s.
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const double peak = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(peak / 220.0), 0.0, 5.0) << peak << " Hz";
    // The pedal goes down at 2.0 s, after the chord's note-offs of the same frame, and holds D4
    // until it comes up at 2.75 s; the amp release then ends it within a few milliseconds.
    const std::size_t quietFrom = std::max(silentFrom(r.left.data(), r.left.size(), 3.1623e-5f),
                                           silentFrom(r.right.data(), r.right.size(), 3.1623e-5f));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.7 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.85 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.05f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
    // The chord is louder than the single note.
    const std::vector<float> env = rmsEnvelope(r.left.data(), r.left.size(), 4800);
    EXPECT_GT(env[14], env[5] * 1.3f);
}

TEST(AnaloguePolySound, EachSourceSitsWhereItsSettingsPutIt)
{
    // The voice's default sound mixes three pitches on purpose: oscillator 1 on the key,
    // oscillator 2 raised by its micro detune (0.0051 of an octave at 100 %, default 25 %) and
    // the doubled copy lowered by the doubling ratio 2^(-v/24) (default 25 %). Each alone, on
    // keys across the range at two rates; width 1 leaves the doubled copy alone on the right.
    enum Row
    {
        doubling = 3,
        mixOsc1 = 24,
        mixOsc2 = 25,
        width = 65
    };
    const struct
    {
        const char* what;
        std::vector<std::pair<int, float>> rows;
        bool right;
        double cents;
        double tolerance;
    } cases[] = {
        {"oscillator 1", {{mixOsc2, 0.0f}, {doubling, 0.0f}}, false, 0.0, 0.05},
        {"oscillator 2", {{mixOsc1, 0.0f}, {doubling, 0.0f}}, false, 1200.0 * 0.0051 * 0.25, 0.05},
        {"the doubled copy", {{mixOsc2, 0.0f}, {width, 1.0f}}, true, -1200.0 * 0.25 / 24.0, 0.1},
    };
    for (const auto& c : cases)
        for (const float rate : {44100.0f, 48000.0f})
            for (const int key : {33, 45, 57, 69, 82, 93, 105})
            {
                TestPatch patch;
                BlockDriver driver(patch, "AnaloguePoly", rate, 512);
                ASSERT_TRUE(driver.valid());
                for (const auto& [row, value] : c.rows)
                    driver.dsp()->setParameter(row, value);
                driver.settle(4096);
                std::vector<float> left, right;
                setRandomSeedForThread(1);
                driver.render({{0, noteStart(key, 100)}}, static_cast<std::int64_t>(1.5f * rate), left, right, 512);
                const std::vector<float>& x = c.right ? right : left;
                const double expected = 440.0 * std::exp2((key - 69) / 12.0);
                const double hz = phaseFrequency(x.data(), static_cast<std::size_t>(0.3f * rate), x.size(), rate, expected);
                EXPECT_NEAR(1200.0 * std::log2(hz / expected), c.cents, c.tolerance) << c.what << ", key " << key << " at " << rate;
            }
}

TEST(AnaloguePolySound, BlockSizeDoesNotChangeTheSound)
{
    // The smoothed copies snap to their targets, and a voice that has died away ends, on the
    // control tick counted from its start: every call size gives the same samples.
    const Render one = renderPhrase(44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const Render other = renderPhrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        EXPECT_TRUE(other.ledger.balanced());
    }
}
} // namespace

namespace
{
TEST(AnaloguePolySound, SteadyRenderWithStartsStealsAndReleasesAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "AnaloguePoly", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    // Quad, Doubling, an audio-rate source, a drifting LFO 1 on the filter and sample-and-hold
    // LFO 2: every path of the voice runs.
    driver.dsp()->setParameter(10, 1.0f);
    driver.dsp()->setParameter(55, 2.0f / 3.0f); // Mod Source "Osc 1"
    driver.dsp()->setParameter(56, 0.8f);
    driver.dsp()->setParameter(48, 0.5f);        // LFO 1 to Filter
    driver.dsp()->setParameter(49, 0.5f);
    driver.dsp()->setParameter(53, 1.0f);        // Drift
    driver.dsp()->setParameter(58, 0.3f);
    driver.dsp()->setParameter(62, 5.0f / 6.0f); // S & H
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 40 == 0)
            events.push_back({i * 300 + 20, raw(0xB0, 64, i % 80 == 0 ? 127 : 0)});
    }
    const std::size_t count = events.size();
    const SteadyRender steady = renderSteadily(driver, std::move(events), 1, 500);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_TRUE(steady.finite);
    EXPECT_LE(steady.peak, 4.0f);
    EXPECT_GT(steady.peak, 0.01f);
    EXPECT_GT(steady.delivered, count / 2);
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
}
} // namespace

namespace
{
// Random settings of all 74 parameters with notes, wheel and pressure: every sample finite and
// bounded, and every grant returned after the notes end.
TEST(AnaloguePolySound, RandomSettingsRenderFiniteBoundedSound)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 24; ++trial)
    {
        TestPatch patch;
        BlockDriver driver(patch, "AnaloguePoly", 48000.0f, 512);
        for (int i = 0; i < 74; ++i)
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
        EXPECT_TRUE(driver.ledger().balanced()) << "trial " << trial;
    }
}
} // namespace
