// The shared test phrase through the J106 by its type name: pitch, the end of the tail, bounds,
// the voice-cost ledger, block-size independence, an allocation-free steady render, and the
// arpeggiator's notes on its step grid.

#include "dsp/synths/j106/J106.h"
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

const std::string phrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

PhraseRender renderPhrase(float rate, int block)
{
    PhraseRender r = J5Test::renderPhrase(phrasePath, "J106", rate, block);
    EXPECT_EQ(r.error, "");
    return r;
}

TEST(J106Phrase, PlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    const PhraseRender r = renderPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // The pedal is the hold: D4 sounds until 2.75 s, then the 0.2 s release runs out.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.05 * 48000));
    EXPECT_LE(silentFrom(r.right.data(), r.right.size(), 3.1623e-5f), static_cast<std::size_t>(3.05 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.05f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(J106Phrase, BlockSizeDoesNotChangeTheSound)
{
    // The output stage sleeps from a boundary of a 64-frame grid counted from the reset and
    // wakes at the frame input arrives (it decided once per call), and the chorus's hiss has a
    // stream of its own: the tail after the last note, the chorus's and the hiss are the same
    // at every call size.
    const struct
    {
        const char* what;
        float chorus, hiss;
    } cases[] = {{"chorus off", 0.0f, 0.0f}, {"chorus on", 1.0f, 0.0f}, {"chorus with its hiss", 1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto play = [&](int block) {
            PhraseRender r = J5Test::renderPhrase(phrasePath, "J106", 44100.0f, block,
                                                  [&](BlockDriver& d) {
                                                      d.dsp()->setParameter(51, c.chorus);
                                                      d.dsp()->setParameter(53, c.hiss);
                                                  });
            EXPECT_EQ(r.error, "");
            return r;
        };
        const PhraseRender one = play(1);
        EXPECT_TRUE(one.ledger.balanced());
        for (const int block : {37, 4096, 512})
        {
            SCOPED_TRACE(block);
            const PhraseRender other = play(block);
            J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
            EXPECT_TRUE(other.ledger.balanced());
        }
    }
}

TEST(J106Phrase, ASettleBeforeThePhraseKeepsItsSamplesAtEveryBlockSize)
{
    // j5synth's tenth of a second of settling runs exactly that many frames (the last call
    // shorter), so an engine's grid counted from the reset meets the phrase at the same place
    // whatever the block size; whole blocks ran 4608 frames at 512 and 4410 at 1.
    const auto settled = [](int block) {
        PhraseRender r = J5Test::renderPhrase(phrasePath, "J106", 44100.0f, block, [](BlockDriver& d) { d.settle(4410); });
        EXPECT_EQ(r.error, "");
        return r;
    };
    const PhraseRender one = settled(1);
    const PhraseRender big = settled(512);
    J5Test::expectSameSamples(one.left, big.left, one.right, big.right);
}

TEST(J106Phrase, ChorusSwitchedOffFadesToItsBypassOnTheSameFrameAtEveryBlockSize)
{
    // Switched off under a held note, the chorus's wet amount falls to 0 and the bypass takes
    // over at the frame it lands there (it waited for the call's end, so the frames up to it
    // kept a wet trace below 1e-6 that followed the calls).
    const auto play = [](int block) {
        TestPatch patch{6};
        BlockDriver driver(patch, "J106", 44100.0f, block);
        EXPECT_TRUE(driver.valid());
        driver.dsp()->setParameter(51, 1.0f);
        const std::vector<TimedEvent> note{{0, noteStart(57, 100)}};
        std::vector<float> left(16384), right(16384);
        std::size_t next = 0;
        for (std::int64_t done = 0; done < 16384;)
        {
            if (done == 4096)
                driver.dsp()->setParameter(51, 0.0f);
            const std::int64_t n = std::min<std::int64_t>(block, (done < 4096 ? 4096 : 16384) - done);
            driver.renderBlock(left.data() + done, right.data() + done, n, note.data(), note.size(), next);
            done += n;
        }
        return std::pair{left, right};
    };
    const auto one = play(1);
    EXPECT_GT(*std::max_element(one.first.begin() + 12288, one.first.end()), 0.01f) << "the note still sounds";
    for (const int block : {37, 512, 4096})
    {
        SCOPED_TRACE(block);
        const auto other = play(block);
        J5Test::expectSameSamples(one.first, other.first, one.second, other.second);
    }
}

TEST(J106Phrase, SteadyRenderWithStealsAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "J106", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    driver.dsp()->setParameter(51, 1.0f); // chorus on, with its noise
    driver.dsp()->setParameter(53, 1.0f);
    driver.dsp()->setParameter(1, 1.0f);  // Poly
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i)
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
    }
    std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 500; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
}

TEST(J106Phrase, ArpeggiatedNotesFallOnTheStepGrid)
{
    using namespace Olvex::J5M;
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.setTempo(120.0);
    info.blockSize = 512;
    ObserverLedger ledger;
    J106 synth(nullptr, &info);
    synth.setObserver(new LedgerObserver(ledger));
    synth.setStreamInfo(&info);
    synth.setParameter(55, 1.0f); // arpeggiator on, synced "8" at 120 BPM: 12,000 frames a step
    ASSERT_EQ(synth.arpeggiator().stepFrames, 12000);
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    std::vector<std::int64_t> starts;
    std::vector<int> keys;
    for (std::int64_t block = 0; block < 120; ++block)
    {
        const std::int64_t at = block * 512;
        if (block == 2)
        {
            // C E G, the first at frame 100 of the block.
            for (int key : {60, 64, 67})
            {
                xvEvent e = noteStart(key, 100);
                e.frameOffset = 100;
                synth.processEvent(&e);
            }
        }
        synth.releaseFinishedVoices(512);
        auto& q = synth.arpQueue();
        if (q.pending() == 1 && q.lastPushed.event.velocity != 0)
        {
            starts.push_back(at + q.nextTime());
            keys.push_back(q.lastPushed.event.key);
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        std::uint64_t flags = 0;
        synth.process(out, out, 512, &flags, 0);
    }
    ASSERT_GE(starts.size(), 4u);
    EXPECT_EQ(starts[0], 2 * 512 + 100);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[0], static_cast<std::int64_t>(i) * 12000) << i;
    // Up & Down Repeat from the lowest key.
    EXPECT_EQ(keys[0], 60);
    EXPECT_EQ(keys[1], 64);
    EXPECT_EQ(keys[2], 67);
}
} // namespace
