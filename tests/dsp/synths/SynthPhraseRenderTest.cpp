// The shared test phrase through each engine on the shared pool, the block-size independence of
// the render, and the allocation-free audio path.

#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/SteadyRender.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;

const std::string synthPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";
const char* const synthEngines[] = {"TestSynth", "FMSynth"};

PhraseRender render(const std::string& type, float rate, int block)
{
    PhraseRender r = renderPhrase(synthPhrasePath, type, rate, block);
    EXPECT_EQ(r.error, "") << type;
    return r;
}

TEST(SynthPhraseRender, PlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    for (const char* type : synthEngines)
    {
        SCOPED_TRACE(type);
        const PhraseRender r = render(type, 48000.0f, 512);
        ASSERT_EQ(r.left.size(), 4.75 * 48000);
        // The held A3: 220 Hz within 5 cents, measured over 0.2-0.9 s.
        const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
        if (std::string(type) == "TestSynth")
        {
            EXPECT_NEAR(1200.0 * std::log2(zeroCrossingPitch(r.left.data(), 9600, 43200, 48000.0) / 220.0), 0.0, 5.0);
            EXPECT_NEAR(1200.0 * std::log2(fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0) / 220.0), 0.0, 5.0);
        }
        // The last note stops at 2.25 s (the pedal is not a hold on these synthEngines): silent below
        // -90 dBFS within 0.25 s, through the two seconds of silence.
        const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
        EXPECT_LE(quietFrom, static_cast<std::size_t>(2.5 * 48000));
        EXPECT_GT(quietFrom, static_cast<std::size_t>(2.25 * 48000));
        J5Test::expectBoundedAndAudible(r.left, r.right, 0.1f);
        EXPECT_TRUE(r.ledger.balanced());
        EXPECT_EQ(r.activeAfter, 0) << "every voice granted by the pool came back";
        EXPECT_EQ(r.hostVoicesAfter, 0);
        // The chord is there: louder than the single note.
        const std::vector<float> env = rmsEnvelope(r.left.data(), r.left.size(), 4800);
        EXPECT_GT(env[14], env[5] * 1.3f);
    }
}

TEST(SynthPhraseRender, BlockSizeDoesNotChangeTheSound)
{
    // A voice ends at the frame its level falls below the silent level, not at the end of the
    // call: every call size gives the same samples.
    for (const char* type : synthEngines)
    {
        SCOPED_TRACE(type);
        const PhraseRender one = render(type, 44100.0f, 1);
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const PhraseRender other = render(type, 44100.0f, block);
            J5Test::expectSameSamples(one.left, other.left);
        }
    }
}

TEST(SynthPhraseRender, FMSynthKeepsItsLevelAtEveryRate)
{
    // FMSynth's constants are per frame at 44.1-48 kHz; at other rates the modulation index and
    // the decays are scaled to the nearer of them, so the phrase keeps the level of 48 kHz (the
    // unscaled index moved it by -1 to +2.4 dB from 22.05 to 192 kHz).
    const double reference = J5Test::rmsOf(render("FMSynth", 48000.0f, 512).left);
    ASSERT_GT(reference, 1e-3);
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        const PhraseRender r = render("FMSynth", rate, 512);
        EXPECT_NEAR(20.0 * std::log10(J5Test::rmsOf(r.left) / reference), 0.0, 0.5);
        const double hz = autocorrelationPitch(r.left.data(), static_cast<std::size_t>(0.2 * rate), static_cast<std::size_t>(0.9 * rate), rate);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    }
}

TEST(SynthPhraseRender, SteadyRenderWithStealsAllocatesNothing)
{
    for (const char* type : synthEngines)
    {
        SCOPED_TRACE(type);
        TestPatch patch{6};
        BlockDriver driver(patch, type, 48000.0f, 256);
        ASSERT_TRUE(driver.valid());
        std::vector<TimedEvent> events;
        for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
        {
            events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
            events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
            if (i % 50 == 49)
                events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        }
        const SteadyRender steady = renderSteadily(driver, events, 1, 500);
        EXPECT_EQ(steady.allocations, 0u);
        EXPECT_GT(steady.delivered, events.size() / 2);
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
    }
}

TEST(SynthPhraseRender, VeskSynthDemoPlaysBendsSustainsAndBalances)
{
    const PhraseRender r = render("VeskSynthDemo", 48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // The bend reaches +2 and -2 semitones (each chord key, or the fading A3, moved by 2).
    const double up = fftPeakFrequency(r.left.data(), 62400, 72000, 48000.0);
    const double down = fftPeakFrequency(r.left.data(), 74400, 84000, 48000.0);
    EXPECT_NEAR(centsFromNearest(up, {59, 62, 66, 69}), 0.0, 5.0) << up << " Hz";
    EXPECT_NEAR(centsFromNearest(down, {55, 58, 62, 65}), 0.0, 5.0) << down << " Hz";
    // D4 is held by the pedal until 2.75 s, then releases in one second.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.76 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(3.7 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.2f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
}

TEST(SynthPhraseRender, VeskSynthDemoBlockSizeDoesNotChangeTheSound)
{
    // The voices are summed in the order they started, whenever a finished one is given back.
    const PhraseRender one = render("VeskSynthDemo", 44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PhraseRender other = render("VeskSynthDemo", 44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        EXPECT_TRUE(other.ledger.balanced());
    }
}
} // namespace
