// The shared test phrase through the two engines on the classic synth base, in the test host by
// type name: in tune, silent after the tail, bounded, every voice back; the same sound at any
// block size; no allocation in steady state.

#include "SamplerContent.h"
#include "dsp/synths/sampler/Sampler.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/SameSamples.h"
#include "tests/support/dsp/SteadyRender.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace J5Test;

std::string phrasePath()
{
    const char* root = std::getenv("V3_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/data/synths/phrase.mid";
}

const char* const classicEngines[] = {"Sampler", "SuperAnalog"};

/** Hands the Sampler its map (root key 57); other engines need nothing. */
void prepare(BlockDriver& driver, const std::string& type)
{
    if (type != "Sampler")
        return;
    const std::string path = SamplerContent::writeSineWav("phrase-root57.wav", 57);
    ASSERT_TRUE(driver.dsp()->setData(Olvex::J5M::Sampler::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1)));
}

PhraseRender render(const std::string& type, float rate, int block)
{
    PhraseRender r = renderPhrase(phrasePath(), type, rate, block, [&](BlockDriver& driver) { prepare(driver, type); });
    EXPECT_EQ(r.error, "") << type;
    return r;
}

TEST(ClassicSynthPhrase, PlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    for (const char* type : classicEngines)
    {
        SCOPED_TRACE(type);
        const PhraseRender r = render(type, 48000.0f, 512);
        ASSERT_EQ(r.left.size(), 4.75 * 48000);
        const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
        // The pedal holds the last notes to 2.75 s; the amplitude release (about 0.4 s) follows.
        const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
        EXPECT_LE(quietFrom, static_cast<std::size_t>(3.75 * 48000)) << quietFrom / 48000.0 << " s";
        EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000)) << quietFrom / 48000.0 << " s";
        J5Test::expectBoundedAndAudible(r.left, r.right, 0.05f);
        EXPECT_TRUE(r.ledger.balanced());
        EXPECT_EQ(r.activeAfter, 0) << "every voice came back to the pool";
    }
}

TEST(ClassicSynthPhrase, TheSamplerFollowsThePitchBend)
{
    // The sine's spectrum shows the bend: each chord key (or the fading A3) moved by 2 semitones.
    const PhraseRender r = render("Sampler", 48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double up = fftPeakFrequency(r.left.data(), 62400, 72000, 48000.0);
    const double down = fftPeakFrequency(r.left.data(), 74400, 84000, 48000.0);
    EXPECT_NEAR(centsFromNearest(up, {59, 62, 66, 69}), 0.0, 5.0) << up << " Hz";
    EXPECT_NEAR(centsFromNearest(down, {55, 58, 62, 65}), 0.0, 5.0) << down << " Hz";
}

TEST(ClassicSynthPhrase, BlockSizeDoesNotChangeTheSound)
{
    // A voice ends at the frame its amp envelope finishes, not at the end of the call: the
    // phrase (which moves no engine setting) gives the same samples at every call size.
    for (const char* type : classicEngines)
    {
        SCOPED_TRACE(type);
        const PhraseRender one = render(type, 44100.0f, 1);
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const PhraseRender other = render(type, 44100.0f, block);
            J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
        }
    }
}

TEST(ClassicSynthPhrase, ExpressionAndPressureMovesDoNotFollowTheBlocks)
{
    // Expression (level) and channel pressure glide in steps on a 512-frame grid counted from
    // the reset; the voices take each step at its frame, so the moves sound alike at every
    // call size (they stepped once per call, so a 1-frame host glided 512 times faster).
    const auto renderWithMoves = [](const std::string& type, int block) {
        MidiToEvents midi;
        std::string error;
        EXPECT_TRUE(loadMidiEvents(phrasePath(), 44100.0f, midi, error)) << error;
        std::vector<TimedEvent> events = midi.events;
        for (const auto& [frame, value] : {std::pair{3000, 40}, std::pair{20000, 127}, std::pair{47000, 20}, std::pair{70001, 100}})
        {
            events.push_back({frame, raw(0xB0, 11, value)});
            events.push_back({frame + 5, raw(0xD0, value, 0)});
        }
        std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
        TestPatch patch;
        BlockDriver driver(patch, type, 44100.0f, block);
        EXPECT_TRUE(driver.valid());
        prepare(driver, type);
        setRandomSeedForThread(1);
        std::vector<float> left, right;
        driver.render(events, midi.lengthFrames, left, right, block);
        return std::pair{left, right};
    };
    for (const char* type : classicEngines)
    {
        SCOPED_TRACE(type);
        const auto one = renderWithMoves(type, 1);
        ASSERT_FALSE(one.first.empty());
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const auto other = renderWithMoves(type, block);
            J5Test::expectSameSamples(one.first, other.first, one.second, other.second);
        }
    }
}

TEST(ClassicSynthPhrase, TheLfosStartNotesOnAGridNotOnTheCalls)
{
    // LFO 3 and 4 move their free and song-synced phases on a 512-frame grid counted from the
    // reset (they moved once per call): a note starting inside a call takes the phase of the
    // grid step before it at every call size.
    using Olvex::J5M::J5Synth;
    const auto setItem = [](J5Synth& s, int row, int item) {
        const int index = s.blockOffset() + row;
        s.setParameter(index, s.getParameterInfo(index)->type->indexToNormalised(item));
    };
    const struct
    {
        const char* what;
        int lfoRow, source, destination;
        bool sync;
    } cases[] = {
        {"free LFO 3 on the pitch", J5Synth::rowLfo3, 3, 2, false},
        {"synced LFO 4 on the cutoff", J5Synth::rowLfo4, 4, 3, true},
    };
    for (const char* type : classicEngines)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(type) + ", " + c.what);
            const auto play = [&](int block) {
                PhraseRender r = renderPhrase(phrasePath(), type, 44100.0f, block, [&](BlockDriver& driver) {
                    prepare(driver, type);
                    auto& s = *static_cast<J5Synth*>(driver.dsp());
                    s.setParameter(s.blockOffset() + c.lfoRow + 2, c.sync ? 1.0f : 0.0f);
                    s.setParameter(s.blockOffset() + c.lfoRow + 3, 0.8f); // rate
                    setItem(s, J5Synth::rowMatrix, c.source);
                    setItem(s, J5Synth::rowMatrix + 3, c.destination);
                    s.setParameter(s.blockOffset() + J5Synth::rowMatrix + 2, 1.0f);
                    s.setParameter(s.blockOffset() + J5Synth::rowMatrix + 4, 1.0f);
                });
                EXPECT_EQ(r.error, "");
                return r;
            };
            const PhraseRender one = play(1);
            for (const int block : {37, 4096, 512})
            {
                SCOPED_TRACE(block);
                const PhraseRender other = play(block);
                J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
            }
        }
}

TEST(ClassicSynthPhrase, SteadyRenderWithStealsAllocatesNothing)
{
    for (const char* type : classicEngines)
    {
        SCOPED_TRACE(type);
        TestPatch patch{6};
        BlockDriver driver(patch, type, 48000.0f, 256);
        ASSERT_TRUE(driver.valid());
        prepare(driver, type);
        std::vector<TimedEvent> events;
        for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
        {
            events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
            events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
            if (i % 50 == 49)
                events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
            if (i % 40 == 20)
                events.push_back({i * 300 + 20, raw(0xB0, 64, i % 80 == 20 ? 127 : 0)});
        }
        const SteadyRender steady = renderSteadily(driver, events, 1, 500);
        EXPECT_EQ(steady.allocations, 0u);
        EXPECT_GT(steady.delivered, events.size() / 2);
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), patch.hostVoiceCount());
    }
}
} // namespace
