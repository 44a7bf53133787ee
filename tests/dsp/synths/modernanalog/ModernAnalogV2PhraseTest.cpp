// ModernAnalogV2 through the test host: the allocation-free steady state with notes starting,
// stealing and releasing under each play mode.

#include "ModernAnalogV2EngineFixture.h"

#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/SteadyRender.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::ModernAnalogV2;

std::vector<TimedEvent> busyEvents()
{
    std::vector<TimedEvent> events;
    for (int i = 0; i < 300; ++i)
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1700, noteStop(40 + (i * 7) % 48)});
        if (i % 40 == 39)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 25 == 5)
            events.push_back({i * 300 + 20, raw(0xB0, 64, i % 50 < 25 ? 127 : 0)});
        if (i % 30 == 7)
            events.push_back({i * 300 + 30, pitchBend(0.3f)});
    }
    return events;
}

TEST(ModernAnalogV2Phrase, SteadyRenderAllocatesNothingInAnyPlayMode)
{
    struct Mode
    {
        bool mono, retrigger, unison;
        int unisonVoices;
        const char* what;
    };
    const Mode modes[] = {
        {false, false, false, 4, "poly"},       {true, false, false, 4, "mono legato"},
        {true, true, false, 4, "mono retrigger"}, {false, false, true, 4, "unison 4"},
        {false, false, true, 11, "Smart unison"}, {true, false, true, 3, "mono unison"},
    };
    for (const Mode& m : modes)
    {
        SCOPED_TRACE(m.what);
        TestPatch patch{12};
        BlockDriver driver(patch, "ModernAnalogV2", 48000.0f, 256);
        ASSERT_TRUE(driver.valid());
        auto* engine = static_cast<ModernAnalogV2*>(driver.dsp());
        Mav2EngineTest::setPlayRows(*engine, m.mono ? (m.retrigger ? 1 : 0) : 2, 0, m.unison, m.unisonVoices, 10);
        const SteadyRender steady = renderSteadily(driver, busyEvents(), 1, 340);
        EXPECT_EQ(steady.allocations, 0u);
        EXPECT_GT(steady.delivered, 600u);
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
        EXPECT_EQ(engine->getVoiceCount(), patch.hostVoiceCount());
    }
}
} // namespace

namespace
{
const std::string mav2PhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** The phrase at rate in blocks of block, with oscillator 1 of the given type. */
PhraseRender renderWithShape(float rate, int block, int type)
{
    PhraseRender r = renderPhrase(mav2PhrasePath, "ModernAnalogV2", rate, block, [type](BlockDriver& d) {
        Mav2EngineTest::setItem(*d.dsp(), Olvex::J5M::ModernAnalogV2Parameters::shape1, type);
    });
    EXPECT_EQ(r.error, "");
    return r;
}

TEST(ModernAnalogV2Phrase, PlaysInTuneForTheFirstNineOscillatorTypesAndEndsSilent)
{
    for (int type = 0; type <= 8; ++type)
    {
        SCOPED_TRACE(type);
        const PhraseRender r = renderWithShape(48000.0f, 512, type);
        ASSERT_EQ(r.left.size(), 4.75 * 48000);
        // The held A3: 220 Hz within 5 cents over 0.2-0.9 s.
        const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
        // The last note ends at 2.25 s; the default release has died away by 3.2 s and every
        // sample after it is below -90 dBFS.
        for (const auto* channel : {&r.left, &r.right})
        {
            const std::size_t quietFrom = silentFrom(channel->data(), channel->size(), 3.1623e-5f);
            EXPECT_GT(quietFrom, static_cast<std::size_t>(2.25 * 48000));
            EXPECT_LE(quietFrom, static_cast<std::size_t>(3.2 * 48000));
            const SampleScan scan = scanSamples(channel->data(), channel->size());
            EXPECT_EQ(scan.nonFinite, 0);
            EXPECT_LE(scan.peak, 4.0f);
            EXPECT_GT(scan.peak, 0.05f);
        }
        EXPECT_TRUE(r.ledger.balanced());
        EXPECT_EQ(r.activeAfter, 0) << "every voice came back to the pool";
        EXPECT_EQ(r.hostVoicesAfter, 0);
    }
}

TEST(ModernAnalogV2Phrase, BlockSizeDoesNotChangeThePhrase)
{
    // Parameter changes reach the envelopes, the mixer ramps and the cutoff smoothing before
    // each control tick, and a voice ends at the frame its amp envelope finishes: the phrase
    // (bends and pedal included) gives the same samples at every call size. Before, the ramps
    // were re-aimed at every call's start, which moved samples by about 2e-5 at note ends.
    const PhraseRender one = renderWithShape(44100.0f, 1, 0);
    EXPECT_GT(scanSamples(one.left.data(), one.left.size()).peak, 0.05f);
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PhraseRender other = renderWithShape(44100.0f, block, 0);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
    }
}

TEST(ModernAnalogV2Phrase, TheModelTypesSoundBoundedAndEnd)
{
    // Types 9-19 come from the oscillator model bank: each plays the phrase audibly, finite,
    // within +-4 and silent after the release.
    for (int type = 9; type <= 19; ++type)
    {
        SCOPED_TRACE(type);
        const PhraseRender r = renderWithShape(48000.0f, 512, type);
        for (const auto* channel : {&r.left, &r.right})
        {
            const SampleScan scan = scanSamples(channel->data(), channel->size());
            EXPECT_EQ(scan.nonFinite, 0);
            EXPECT_LE(scan.peak, 4.0f);
            EXPECT_GT(scan.peak, 0.05f);
            EXPECT_LE(silentFrom(channel->data(), channel->size(), 3.1623e-5f), static_cast<std::size_t>(3.2 * 48000));
        }
        EXPECT_EQ(r.activeAfter, 0);
    }
}

TEST(ModernAnalogV2Phrase, PitchedModelTypesPlayTheHeldNoteInTune)
{
    // The held A3 of each model type whose settings give a pitched tone, within 5 cents. The
    // Poly-Saw's detuned ensemble and Tuned Noise are noise-like and left out. The Electric and
    // Feedback defaults put most energy an octave or two up, so the strongest period measured is
    // 440 or 880 Hz: their pitch class is checked. The Physical model's partials are not whole
    // multiples of its fundamental (its loop's DC blocker leads the low ones most, its all-pass
    // stretches the high ones), which moves the strongest period: its fundamental is measured.
    using P = Olvex::J5M::ModernAnalogV2Parameters;
    const struct
    {
        int type;
        float p1; // O1_P1, or below 0 for the default
        bool octaves;
        bool fundamental = false;
    } cases[] = {{9, -1.0f, false},  {10, -1.0f, false}, {11, -1.0f, false}, {13, -1.0f, false},
                 {14, -1.0f, false, true}, {15, -1.0f, true}, {16, -1.0f, true},  {17, -1.0f, false},
                 {18, -1.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const PhraseRender r = renderPhrase(mav2PhrasePath, "ModernAnalogV2", 48000.0f, 512, [c](BlockDriver& d) {
            Mav2EngineTest::setItem(*d.dsp(), P::shape1, c.type);
            if (c.p1 >= 0.0f)
                d.dsp()->setParameter(P::osc1P1, c.p1);
        });
        ASSERT_EQ(r.error, "");
        const double hz = c.fundamental ? phaseFrequency(r.left.data(), 9600, 43200, 48000.0, 220.0)
                                        : autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        double off = 1200.0 * std::log2(hz / 220.0);
        if (c.octaves)
            off -= 1200.0 * std::round(off / 1200.0);
        EXPECT_NEAR(off, 0.0, 5.0) << hz << " Hz";
    }
}

TEST(ModernAnalogV2Phrase, HalfRateHostPlaysInTune)
{
    const PhraseRender r = renderWithShape(96000.0f, 512, 8);
    const double hz = autocorrelationPitch(r.left.data(), 19200, 86400, 96000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    EXPECT_EQ(scanSamples(r.left.data(), r.left.size()).nonFinite, 0);
    EXPECT_EQ(r.activeAfter, 0);
}
} // namespace
