// Sh101 through the test patch host: the shared phrase in tune, silent after its tail, with
// every grant returned; the same samples at every block size; an allocation-free steady
// state with notes, arpeggiator and sequencer; arpeggiated notes on the grid.

#include "dsp/synths/sh101/Sh101.h"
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
using Olvex::J5M::SH101::Sh101;

const std::string sh101PhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct Sh101Render
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    std::int64_t activeAfter = -1;
};

// "4'" plays the key's own pitch ("2'", the default, sounds an octave higher: A3 at 440 Hz).
constexpr float range4 = 2.0f / 3.0f;

Sh101Render renderSh101Phrase(float rate, int block)
{
    Sh101Render r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(sh101PhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "SH101", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    setRandomSeedForThread(1);
    driver.dsp()->setParameter(Sh101::pVcoRange, range4);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = static_cast<std::int64_t>(static_cast<Sh101*>(driver.dsp())->activeVoiceCount());
    return r;
}

TEST(Sh101Sound, PhrasePlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    const Sh101Render r = renderSh101Phrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const double peak = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(peak / 220.0), 0.0, 5.0) << peak << " Hz";
    // The pedal (the Hold button) comes up at 2.75 s; the default release (about 0.48 s) ends
    // the last note after it.
    const std::size_t quietFrom = std::max(silentFrom(r.left.data(), r.left.size(), 3.1623e-5f),
                                           silentFrom(r.right.data(), r.right.size(), 3.1623e-5f));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>(3.5 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.01f);
    EXPECT_EQ(r.left, r.right);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(Sh101Sound, BlockSizeDoesNotChangeTheSound)
{
    // The filter integrators are cleared of denormals (adding and subtracting 1) and the
    // control smoothing takes its new rates on the 64-frame control grid counted from the
    // start, not at every call's start or end: every call size gives the same samples (the
    // call-wise rounding moved them by about 4e-7).
    const Sh101Render one = renderSh101Phrase(44100.0f, 1);
    EXPECT_TRUE(one.ledger.balanced());
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const Sh101Render other = renderSh101Phrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left);
        EXPECT_TRUE(other.ledger.balanced());
    }
}

TEST(Sh101Sound, SteadyRenderWithNotesArpeggiatorAndSequencerAllocatesNothing)
{
    TestPatch patch;
    BlockDriver driver(patch, "SH101", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    auto* synth = static_cast<Sh101*>(driver.dsp());
    // Every sound path: pulse with LFO PWM, sub, noise, resonance, envelope to the filter, LFO
    // to pitch and filter, glide, lo-fi.
    const std::pair<int, float> settings[] = {
        {Sh101::pOscPulse, 0.7f}, {Sh101::pPwmSource, 1.0f}, {Sh101::pPulseWidth, 0.6f}, {Sh101::pSubLevel, 0.8f},
        {Sh101::pNoiseLevel, 0.3f}, {Sh101::pVcfReso, 0.9f},  {Sh101::pVcfEnvAmount, 0.7f}, {Sh101::pLfoPitch, 0.3f},
        {Sh101::pVcfModAmount, 0.5f}, {Sh101::pLfoSpeed, 0.6f}, {Sh101::pPortamentoMode, 0.0f}, {Sh101::pPortamentoTime, 0.2f},
        {Sh101::pLofiOnOff, 1.0f}, {Sh101::pDecimator, 0.3f}, {Sh101::pBitCrush, 0.5f}, {Sh101::pClockSource, 1.0f},
        {Sh101::pStepSpeed, 16.0f / 17.0f}};
    for (const auto& [index, value] : settings)
        synth->setParameter(index, value);
    std::vector<TimedEvent> events;
    for (int i = 0; i < 300; ++i)
    {
        events.push_back({i * 400, noteStart(40 + (i * 7) % 36, 60 + i % 60)});
        events.push_back({i * 400 + 900, noteStop(40 + (i * 7) % 36)});
    }
    const std::function<void(int)> thirds = [&](int b) {
        // Thirds of the run: plain notes, the arpeggiator, the sequencer playing.
        if (b == 150)
            synth->setParameter(Sh101::pArpUp, 1.0f);
        if (b == 300)
            synth->setParameter(Sh101::pSeqPlayback, 1.0f);
    };
    const SteadyRender steady = renderSteadily(driver, std::move(events), 1, 450, thirds);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_TRUE(steady.finite);
    EXPECT_LE(steady.peak, 4.0f);
    EXPECT_GT(steady.peak, 0.001f);
}

// With the arpeggiator on, every note it plays starts on a step of the grid: "16" at 120 BPM
// and 48 kHz is 6000 frames. Rendered in 1-frame blocks, a grant's block is its frame.
TEST(Sh101Sound, ArpeggiatedNotesFallOnTheGridFrames)
{
    for (const int button : {Sh101::pArpUp, Sh101::pArpDown, Sh101::pArpUpDown})
    {
        TestPatch patch;
        BlockDriver driver(patch, "SH101", 48000.0f, 1);
        ASSERT_TRUE(driver.valid());
        auto* synth = static_cast<Sh101*>(driver.dsp());
        synth->setParameter(Sh101::pClockSource, 1.0f);
        synth->setParameter(Sh101::pStepSpeed, 16.0f / 17.0f);
        synth->setParameter(button, 1.0f);
        const std::vector<TimedEvent> events{{0, noteStart(57, 100)}, {0, noteStart(60, 100)}, {0, noteStart(64, 100)},
                                             {60000, noteStop(57)},   {60000, noteStop(60)},   {60000, noteStop(64)}};
        std::vector<float> l(1), r(1);
        std::size_t next = 0;
        std::vector<std::int64_t> starts;
        std::int64_t granted = 0;
        for (std::int64_t f = 0; f < 110000; ++f)
        {
            driver.renderBlock(l.data(), r.data(), 1, events.data(), events.size(), next);
            if (driver.ledger().granted > granted)
                starts.push_back(f);
            granted = driver.ledger().granted;
        }
        ASSERT_GE(starts.size(), 8u) << "button " << button;
        // The key reaches the arpeggiator after its step of the block it arrives in, so the
        // first note may come one block late; from there on the grid holds.
        for (std::size_t i = 2; i < starts.size(); ++i)
            EXPECT_EQ(starts[i] - starts[i - 1], 6000) << "button " << button << ", note " << i;
        EXPECT_TRUE(driver.ledger().balanced()) << "button " << button;
    }
}
} // namespace
