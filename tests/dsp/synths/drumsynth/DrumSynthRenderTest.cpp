// DrumSynth through the test host: the shared phrase, other rates and block sizes, and the
// allocation-free audio path.

#include "DrumSynthTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include "tests/support/dsp/SteadyRender.h"

#include "tests/support/dsp/PhraseChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
using namespace DrumTest;

/** The source tree, from the test environment (set by CTest). */
std::string phrasePath()
{
    const char* root = std::getenv("V3_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/data/synths/phrase.mid";
}

const ContentFolder& content()
{
    static ContentFolder folder("render");
    return folder;
}

/** The phrase on a metal tone tuned to 220 Hz at key 36, every key at ratio 1 (Chromatic off) and
    note offs releasing (One-Shot off). */
struct PhraseRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

/** Frames rendered after the phrase: the last background recording finishes in them. */
constexpr double tailSeconds = 4.0;

PhraseRender renderPhrase(float rate, int block, bool cacheable = true)
{
    PhraseRender out;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(phrasePath(), rate, midi, error)) << error;
    Rig rig(rate, block);
    EXPECT_FALSE(rig.content(content().root));
    rig.metalTone(220.0f, 0.6f);
    rig.set("Chromatic", 0.0f);
    rig.set("Oneshot", 0.0f);
    if (!cacheable)
    {
        // A silent grain layer in "Env-Rand" keeps every hit synthesised.
        rig.set("MGnOn", 1.0f);
        rig.set("MGnLevel", 0.0f);
        rig.set("MGnGrainMode", 0.5f);
    }
    setRandomSeedForThread(1);
    rig.render(midi.events, midi.lengthFrames + static_cast<std::int64_t>(tailSeconds * rate));
    out.left = rig.left;
    out.right = rig.right;
    out.ledger = rig.driver.ledger();
    out.activeAfter = rig.patch.getVoicePool()->getActiveVoiceCount();
    return out;
}

TEST(DrumSynthRender, PhrasePlaysInTuneEndsSilentAndBalances)
{
    ASSERT_TRUE(content().ok);
    const PhraseRender r = renderPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), (4.75 + tailSeconds) * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const double peakHz = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(peakHz / 220.0), 0.0, 5.0) << peakHz << " Hz";
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.5 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.1f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(DrumSynthRender, OtherRateAndBlockSizes)
{
    // Recording hits are block-dependent by design (a recording still waiting for its start is
    // choked by the next hit, one already sounding is handed to the background recorder): these
    // renders synthesise every hit. Levels meet their thresholds and tails at block ends, and the
    // voice taken at the own limit of two is the quietest as measured at a block end: within 2e-2
    // of a peak near 0.4.
    const PhraseRender one = renderPhrase(44100.0f, 1, false);
    const PhraseRender big = renderPhrase(44100.0f, 4096, false);
    ASSERT_EQ(one.left.size(), big.left.size());
    const float worst = J5Test::largestDifference(one.left, big.left);
    std::size_t at = 0;
    for (std::size_t i = 0; i < one.left.size(); ++i)
        if (std::fabs(one.left[i] - big.left[i]) == worst)
            at = i;
    EXPECT_LT(worst, 2e-2f) << "at frame " << at;
    const double hz = autocorrelationPitch(one.left.data(), 8820, 39690, 44100.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    EXPECT_TRUE(one.ledger.balanced()) << one.ledger.granted << " " << one.ledger.returned;
    EXPECT_TRUE(big.ledger.balanced()) << big.ledger.granted << " " << big.ledger.returned;
}

TEST(DrumSynthRender, SteadyRenderWithStealsAllocatesNothing)
{
    Rig rig(48000.0f, 256, 6);
    ASSERT_FALSE(rig.content(content().root));
    for (const char* on : {"KOn", "MKtOn", "MGnOn", "MSm1On", "MRmOn", "MKt2On"})
        rig.set(on, 1.0f);
    rig.set("MK9On", 0.0f);
    rig.set("MKtFM", 0.4f);
    rig.set("MKtHarmWidth", 0.6f);
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i)
    {
        const int key = 30 + (i * 5) % 20;
        events.push_back({i * 300, noteStart(key, 40 + i % 80)});
        events.push_back({i * 300 + 1500, noteStop(key)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 70 == 69)
            events.push_back({i * 300 + 20, raw(0xB0, 120, 0)});
    }
    const std::size_t count = events.size();
    const SteadyRender steady = renderSteadily(rig.driver, std::move(events), 1, 500);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_GT(steady.delivered, count / 2);
    EXPECT_EQ(rig.patch.getVoicePool()->getActiveVoiceCount(), rig.patch.hostVoiceCount());
}
} // namespace
