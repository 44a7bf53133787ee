// VocalCords: the shared phrase in tune, silent after its tail, balanced and independent of the
// block size; the stored impulse; mono legato and fallback; the scoop; buzz gated to the open
// phase; the pedal and controller 121; the library's note stop; no allocation in steady state.

#include "dsp/synths/vocalcords/VocalCords.h"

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
using Olvex::J5M::VocalCords;
using Olvex::J5M::VoiceOfCords;

const std::string cordsPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

struct PhraseRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

PhraseRender renderPhrase(float rate, int block)
{
    PhraseRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(cordsPhrasePath, rate, midi, error)) << error;
    setRandomSeedForThread(7);
    TestPatch patch;
    BlockDriver driver(patch, "VocalCords", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

TEST(VocalCords, PhraseIsInTuneEndsSilentAndReturnsEveryVoice)
{
    const PhraseRender r = renderPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 14400, 43200, 48000.0);
    EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << hz << " Hz";
    // The phrase ends its notes with the library's note stop (0x20), which must release; its
    // last note is held by the pedal until 2.75 s and released at once (0.01 per frame).
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.8 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.01f);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(VocalCords, BlockSizeDoesNotChangeTheSound)
{
    // A voice ends at the frame its level falls silent, not at the call's end (it rendered on
    // to the end of the call, 2e-8 around each note's end).
    const PhraseRender one = renderPhrase(44100.0f, 1);
    for (const int block : {37, 4096, 512})
    {
        SCOPED_TRACE(block);
        const PhraseRender other = renderPhrase(44100.0f, block);
        J5Test::expectSameSamples(one.left, other.left, one.right, other.right);
    }
    const double hz = autocorrelationPitch(one.left.data(), 13230, 39690, 44100.0);
    EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << hz << " Hz at 44.1 kHz";
}

TEST(VocalCords, StoredImpulseIsBandLimitedAndSumsTo0975AtEveryPhase)
{
    for (int j = 0; j <= VocalCords::pulsePhases; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < VocalCords::pulseTaps; ++k)
            sum += VocalCords::pulseTap(k, j);
        EXPECT_NEAR(sum, 0.975, 1e-5) << "phase " << j;
    }
    // The peak sits on tap 8 at phase 0 and between taps 7 and 8 at phase 32.
    EXPECT_NEAR(VocalCords::pulseTap(8, 0), 0.9081f, 0.03f);
    EXPECT_NEAR(VocalCords::pulseTap(7, 0), 0.0952f, 0.03f);
    EXPECT_NEAR(VocalCords::pulseTap(7, 32), 0.6324f, 0.03f);
    EXPECT_NEAR(VocalCords::pulseTap(8, 32), 0.6166f, 0.03f);
    EXPECT_FLOAT_EQ(VocalCords::pulseTap(16, 0), 0.0f) << "outside the table";
}

/** One VocalCords in a patch, rendered directly. */
struct CordsRig
{
    TestPatch patch;
    VocalCords* node = nullptr;

    explicit CordsRig(float rate = 48000.0f)
    {
        patch.info.setSampleRate(rate);
        patch.info.blockSize = 256;
        node = new VocalCords(&patch, &patch.info);
        patch.addPart(node);
        node->setStreamInfo(&patch.info);
    }
    void steady()
    {
        node->setParameter(VocalCords::jitterParam, 0.0f);
        node->setParameter(VocalCords::vibDepthParam, 0.0f);
        node->setParameter(VocalCords::vibAtParam, 0.0f);
    }
    int send(const xvEvent& e) { return node->processEvent(&e); }
    std::vector<float> run(std::int64_t frames)
    {
        std::vector<float> out(static_cast<std::size_t>(frames)), l(256), r(256);
        for (std::int64_t done = 0; done < frames; done += 256)
        {
            const std::int64_t n = std::min<std::int64_t>(256, frames - done);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            float* out2[2] = {l.data(), r.data()};
            std::uint64_t flags = 0;
            node->process(nullptr, out2, n, &flags, 0);
            std::copy(l.begin(), l.begin() + n, out.begin() + done);
        }
        return out;
    }
    VoiceOfCords* first() const { return static_cast<VoiceOfCords*>(node->firstVoice()); }
};

TEST(VocalCords, MonoSecondNoteGlidesTheSameVoiceAndFallsBackOnRelease)
{
    CordsRig rig;
    rig.steady();
    rig.node->setParameter(VocalCords::monoParam, 1.0f);
    rig.send(noteStart(57, 100));
    rig.run(24000);
    VoiceOfCords* voice = rig.first();
    ASSERT_NE(voice, nullptr);
    rig.send(noteStart(64, 100));
    EXPECT_EQ(rig.node->getVoiceCount(), 1);
    EXPECT_EQ(rig.first(), voice) << "legato: no new voice";
    EXPECT_EQ(voice->note, 64);
    const float envAtLegato = voice->env;
    // The glide settles within about half a second (damping 0.35 at the vibrato rate).
    std::vector<float> out = rig.run(48000);
    EXPECT_GE(voice->env, envAtLegato * 0.99f) << "no new attack from zero";
    EXPECT_NEAR(cents(autocorrelationPitch(out.data(), 36000, out.size() - 1, 48000.0), 220.0 * std::pow(2.0, 7.0 / 12.0)), 0.0, 5.0);
    rig.send(noteStop(64));
    EXPECT_EQ(voice->note, 57) << "back to the still-held note";
    out = rig.run(48000);
    EXPECT_NEAR(cents(autocorrelationPitch(out.data(), 36000, out.size() - 1, 48000.0), 220.0), 0.0, 5.0);
    rig.send(noteStop(57));
    EXPECT_EQ(voice->state, 1);
}

TEST(VocalCords, ScoopSetsTheStartBelowPitchAndTheReleaseFall)
{
    struct Case
    {
        float scoop;
        float startRatio; ///< p2 / targetInc at the start
        float fall;       ///< targetInc after release / before
    };
    const Case cases[] = {{0.0f, 1.0f, 1.0f}, {0.5f, std::exp(-0.03f), std::exp(-0.015f)}, {1.0f, std::exp(-0.06f), std::exp(-0.03f)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "Scoop " << c.scoop);
        CordsRig rig;
        rig.node->setParameter(VocalCords::scoopParam, c.scoop);
        rig.send(noteStart(57, 100));
        VoiceOfCords* v = rig.first();
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->targetInc, 220.0f / 48000.0f, 1e-7f);
        EXPECT_NEAR(v->p2 / v->targetInc, c.startRatio, 1e-5f);
        rig.run(256);
        const float before = v->targetInc;
        rig.send(noteStop(57));
        EXPECT_NEAR(v->targetInc / before, c.fall, 1e-5f);
    }
}

TEST(VocalCords, BuzzIsHeardOnlyInTheLastQuarterOfEachPeriod)
{
    // The noise enters linearly, so the difference of a buzz render and a buzz-free render with
    // the same generator is the buzz alone: it must be near zero for most of each period.
    auto render = [](float buzz) {
        CordsRig rig;
        rig.steady();
        rig.node->setParameter(VocalCords::breathParam, 0.0f);
        rig.node->setParameter(VocalCords::buzzParam, buzz);
        rig.node->setParameter(VocalCords::scoopParam, 0.0f);
        rig.send(noteStart(57, 127));
        return rig.run(24000);
    };
    const std::vector<float> with = render(1.0f), without = render(0.0f);
    std::vector<double> energy(with.size());
    double mean = 0.0, smooth = 0.0;
    for (std::size_t i = 0; i < with.size(); ++i)
    {
        const double d = static_cast<double>(with[i]) - without[i];
        smooth += (d * d - smooth) * 0.25;
        energy[i] = smooth;
        if (i >= 4800)
            mean += smooth;
    }
    mean /= static_cast<double>(with.size() - 4800);
    ASSERT_GT(mean, 0.0);
    std::size_t loud = 0;
    for (std::size_t i = 4800; i < with.size(); ++i)
        loud += energy[i] > 0.05 * mean ? 1 : 0;
    const double share = static_cast<double>(loud) / static_cast<double>(with.size() - 4800);
    EXPECT_LT(share, 0.45) << "the buzz sounds for about a quarter of each period plus its filter tail";
    EXPECT_GT(share, 0.15);
}

TEST(VocalCords, PedalHoldsAndController121LiftsIt)
{
    CordsRig rig;
    rig.send(raw(0xB0, 64, 127));
    rig.send(raw(0xD0, 100, 0));
    EXPECT_NEAR(rig.node->getAftertouch(), 100.0f / 127.0f, 1e-6f);
    rig.send(noteStart(57, 100));
    rig.run(4800);
    rig.send(noteStop(57));
    ASSERT_NE(rig.first(), nullptr);
    EXPECT_EQ(rig.first()->state, 2) << "held by the pedal";
    rig.run(24000);
    EXPECT_EQ(rig.node->getVoiceCount(), 1) << "still sounding under the pedal";
    const std::uint32_t revision = rig.node->getRevision();
    EXPECT_EQ(rig.send(raw(0xB0, 121, 0)), 1);
    EXPECT_FALSE(rig.node->isSustained());
    EXPECT_EQ(rig.node->getAftertouch(), 0.0f);
    EXPECT_GT(rig.node->getRevision(), revision);
    EXPECT_EQ(rig.first()->state, 1);
    rig.run(4800);
    EXPECT_EQ(rig.node->getVoiceCount(), 0);
}

TEST(VocalCords, NoteStopsReleaseAndUnknownKindsAreRefused)
{
    struct Case
    {
        xvEvent stop;
        const char* what;
        float envRate; ///< 0 = the note's own rate
    };
    const Case cases[] = {{noteStop(57), "library stop 0x20", 0.0f},
                          {raw(0x80, 57, 64), "0x80", 0.0f},
                          {raw(0x90, 57, 0), "0x90", 0.0f},
                          {raw(0x80, 57, 128), "0x80 velocity 128: at once", 0.01f},
                          {raw(0xB0, 120, 0), "all sound off", 0.01f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CordsRig rig;
        rig.send(noteStart(57, 100));
        rig.run(2400);
        VoiceOfCords* v = rig.first();
        ASSERT_NE(v, nullptr);
        const float rate = v->envRate;
        EXPECT_EQ(rig.send(c.stop), 1);
        EXPECT_EQ(v->state, 1);
        EXPECT_EQ(v->envTarget, 0.0f);
        EXPECT_FLOAT_EQ(v->envRate, c.envRate > 0.0f ? c.envRate : rate);
        rig.run(48000);
        EXPECT_EQ(rig.node->getVoiceCount(), 0);
    }
    CordsRig rig;
    for (int kind : {0x00, 0x50, 0x60, 0xE0, 0xF0})
        EXPECT_EQ(rig.send(raw(kind, 60, 1)), 0) << "kind " << kind;
}

TEST(VocalCords, OutOfRangeValuesAndLowRatesStayFiniteAndBounded)
{
    struct Case
    {
        float rate;
        float value;
        const char* what;
    };
    const Case cases[] = {{8000.0f, 0.5f, "8 kHz: the resonance would diverge above w = 1.24"},
                          {48000.0f, std::nanf(""), "NaN values read as 0"},
                          {48000.0f, 7.0f, "values above 1 read as 1"},
                          {22050.0f, -3.0f, "values below 0 read as 0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CordsRig rig(c.rate);
        for (int i = 0; i < VocalCords::parameterCount; ++i)
        {
            rig.node->setParameter(i, c.value);
            const float stored = rig.node->getParameter(i);
            EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << "row " << i;
        }
        for (int key : {0, 57, 127})
            rig.send(noteStart(key, 127));
        const std::vector<float> out = rig.run(static_cast<std::int64_t>(c.rate));
        const SampleScan scan = scanSamples(out.data(), out.size());
        EXPECT_EQ(scan.nonFinite, 0);
        EXPECT_LE(scan.peak, 4.0f);
    }
}

TEST(VocalCords, SteadyRenderWithStealsAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "VocalCords", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i)
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 40, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 40)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 121, 0)});
    }
    const SteadyRender steady = renderSteadily(driver, events, 50, 400);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_GT(steady.delivered, events.size() / 2);
    EXPECT_TRUE(std::isfinite(steady.firstLeft));
}
} // namespace
