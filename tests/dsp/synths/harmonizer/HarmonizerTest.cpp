// The Harmonizer: the shared phrase sung from the test tone in tune, silent after its tail and
// balanced; pitch tracking and its fallback; key and formant; the test tone; missing input; the
// library's note stop; a steady render allocates nothing.

#include "dsp/synths/harmonizer/Harmonizer.h"

#include "tests/support/AllocationCounter.h"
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

const std::string harmonizerPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";
constexpr double pi = 3.14159265358979;

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

/** "Test" normalised value that makes a tone of hz. */
float testValueFor(float hz) { return std::sqrt(hz / 4000.0f); }

struct PhraseRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

/** The phrase moved up three semitones (its A3 becomes key 60), sung from a 220 Hz test tone
    with the dry path off: every held A3 should come out at 220 Hz. */
PhraseRender renderPhrase(float rate, int block)
{
    PhraseRender r;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(harmonizerPhrasePath, rate, midi, error)) << error;
    for (TimedEvent& t : midi.events)
        if (t.event.type() == 0x10 || t.event.type() == 0x20)
            t.event.data1 = static_cast<std::uint8_t>(t.event.data1 + 3);
    TestPatch patch;
    BlockDriver driver(patch, "Harmonizer", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    driver.dsp()->setParameter(Olvex::J5M::Harmonizer::test, testValueFor(220.0f));
    driver.dsp()->setParameter(Olvex::J5M::Harmonizer::thru, 0.0f);
    driver.dsp()->setParameter(Olvex::J5M::Harmonizer::keyFormant, 1.0f);
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

void expectPhraseSound(const PhraseRender& r, double rate, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(r.left.size(), static_cast<std::size_t>(std::llround(4.75 * rate)));
    const auto at = [&](double s) { return static_cast<std::size_t>(s * rate); };
    const double hz = autocorrelationPitch(r.left.data(), at(0.3), at(0.9), rate);
    EXPECT_NEAR(cents(hz, 220.0), 0.0, 5.0) << hz << " Hz";
    // The last note stops at 2.25 s; a released voice fades by 500 / rate per frame.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, at(2.4));
    EXPECT_GT(quietFrom, at(2.25));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.01f);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(Harmonizer, PhraseFromTheTestToneIsInTuneEndsSilentAndReturnsEveryVoice)
{
    expectPhraseSound(renderPhrase(48000.0f, 512), 48000.0, "48 kHz, 512 frames");
}

TEST(Harmonizer, OtherRatesAndBlockSizesGiveTheSamePitchAndTail)
{
    expectPhraseSound(renderPhrase(44100.0f, 1), 44100.0, "44.1 kHz, 1 frame");
    expectPhraseSound(renderPhrase(44100.0f, 4096), 44100.0, "44.1 kHz, 4096 frames");
}

TEST(Harmonizer, SameSamplesAtEveryBlockSize)
{
    // The tracked pitch applies from the frame after its tracking frame, not from a block's end.
    const PhraseRender reference = renderPhrase(48000.0f, 4096);
    for (int block : {1, 37})
    {
        const PhraseRender r = renderPhrase(48000.0f, block);
        EXPECT_TRUE(r.left == reference.left && r.right == reference.right) << "blocks of " << block;
    }
}

/** One Harmonizer in a patch, fed a given input directly. */
struct HarmonizerRig
{
    TestPatch patch;
    Olvex::J5M::Harmonizer* node = nullptr;
    float rate;
    int block;

    explicit HarmonizerRig(float sampleRate = 48000.0f, int blockSize = 256) : rate(sampleRate), block(blockSize)
    {
        patch.info.setSampleRate(sampleRate);
        patch.info.blockSize = blockSize;
        node = new Olvex::J5M::Harmonizer(&patch, &patch.info);
        patch.addPart(node);
        node->setStreamInfo(&patch.info);
    }
    /** Renders frames of a sine of hz (amplitude 0.5; 0 Hz = silence; null input when
        withInput is false) and returns the left output. */
    std::vector<float> run(std::int64_t frames, double hz, bool withInput = true)
    {
        std::vector<float> outL(static_cast<std::size_t>(frames)), inL(static_cast<std::size_t>(block)),
            inR(static_cast<std::size_t>(block)), l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
        for (std::int64_t done = 0; done < frames; done += block)
        {
            const std::int64_t n = std::min<std::int64_t>(block, frames - done);
            for (std::int64_t i = 0; i < n; ++i)
            {
                inL[static_cast<std::size_t>(i)] = inR[static_cast<std::size_t>(i)] =
                    hz > 0.0 ? static_cast<float>(0.5 * std::sin(2.0 * pi * hz * static_cast<double>(phase + i) / rate)) : 0.0f;
                l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.0f;
            }
            phase += n;
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {l.data(), r.data()};
            std::uint64_t flags = hz > 0.0 ? 0 : Olvex::J5M::xvProcessFlags::inputSilent;
            node->process(withInput ? in : nullptr, out, n, &flags, 0);
            std::copy(l.begin(), l.begin() + n, outL.begin() + done);
        }
        return outL;
    }
    std::int64_t phase = 0;
};

TEST(Harmonizer, TracksTheInputPeriodAndKeepsTheLastWhenUnsure)
{
    struct Case
    {
        double hz;
        const char* what;
    };
    const Case cases[] = {{150.0, "low voice"}, {220.0, "A3"}, {500.0, "high voice"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HarmonizerRig rig;
        EXPECT_FLOAT_EQ(rig.node->getPeriod(), 48000.0f / 1800.0f) << "the starting period";
        rig.run(24000, 0.0);
        EXPECT_FLOAT_EQ(rig.node->getPeriod(), 48000.0f / 1800.0f) << "silence gives no sure detection";
        rig.run(24000, c.hz);
        EXPECT_NEAR(rig.node->getPeriod(), 48000.0 / c.hz, 0.01 * 48000.0 / c.hz);
        // Once the window holds only silence, the last period found stays in force.
        rig.run(4800, 0.0);
        const float tracked = rig.node->getPeriod();
        rig.run(24000, 0.0);
        EXPECT_FLOAT_EQ(rig.node->getPeriod(), tracked) << "the last period stays in force";
    }
}

TEST(Harmonizer, KeySetsThePitchRelativeToKey60)
{
    struct Case
    {
        int key;
        float keyFormant;
        double expectedHz;
    };
    const Case cases[] = {{60, 1.0f, 220.0}, {72, 1.0f, 440.0}, {72, 0.0f, 440.0}, {55, 0.0f, 220.0 * std::pow(2.0, -5.0 / 12.0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << ", Key>Formant " << c.keyFormant);
        HarmonizerRig rig;
        rig.node->setParameter(Olvex::J5M::Harmonizer::keyFormant, c.keyFormant);
        rig.run(9600, 220.0);
        const xvEvent on = noteStart(c.key, 127);
        rig.node->processEvent(&on);
        const std::vector<float> out = rig.run(24000, 220.0);
        const double hz = autocorrelationPitch(out.data(), 4800, out.size() - 1, 48000.0, 60.0, 1000.0);
        EXPECT_NEAR(cents(hz, c.expectedHz), 0.0, 5.0) << hz << " Hz";
    }
}

TEST(Harmonizer, TestToneReplacesTheInputUpTo4000HzAtQuarterLevel)
{
    HarmonizerRig rig;
    rig.node->setParameter(Olvex::J5M::Harmonizer::thru, 1.0f);
    rig.node->setParameter(Olvex::J5M::Harmonizer::test, 1.0f);
    const std::vector<float> out = rig.run(16384, 300.0);
    // The level once the dry gain has glided up from its prepared 0 (a 32 / rate step per frame).
    const SampleScan scan = scanSamples(out.data() + 12288, 4096);
    EXPECT_NEAR(scan.peak, 0.25f, 0.001f);
    EXPECT_NEAR(fftPeakFrequency(out.data(), 0, out.size(), 48000.0, 1000.0, 8000.0), 4000.0, 5.0);
}

TEST(Harmonizer, MissingInputLeavesItSilent)
{
    HarmonizerRig rig;
    rig.node->setParameter(Olvex::J5M::Harmonizer::thru, 1.0f);
    const xvEvent on = noteStart(60, 127);
    rig.node->processEvent(&on);
    const std::vector<float> out = rig.run(4800, 220.0, false);
    EXPECT_LT(scanSamples(out.data(), out.size()).peak, 3.1623e-5f) << "below -90 dBFS";
    EXPECT_EQ(scanSamples(out.data(), out.size()).nonFinite, 0);
}

TEST(Harmonizer, LibraryNoteStopReleasesAndTheVoiceFadesOut)
{
    struct Case
    {
        xvEvent stop;
        const char* what;
    };
    const Case cases[] = {{noteStop(60), "0x20"}, {raw(0x80, 60, 64), "0x80"}, {raw(0x90, 60, 0), "0x90"},
                          {raw(0xB0, 123, 0), "all notes off"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HarmonizerRig rig;
        const xvEvent on = noteStart(60, 127);
        rig.node->processEvent(&on);
        rig.run(4800, 220.0);
        ASSERT_EQ(rig.node->getVoiceCount(), 1);
        EXPECT_EQ(rig.node->processEvent(&c.stop), 1);
        // 500 / rate per frame takes the gain from 0.5 below 0.0001 in about 820 frames.
        rig.run(768, 220.0);
        EXPECT_EQ(rig.node->getVoiceCount(), 1) << "still fading";
        rig.run(256, 220.0);
        EXPECT_EQ(rig.node->getVoiceCount(), 0);
    }
    HarmonizerRig rig;
    const xvEvent other = raw(0x60, 60, 1);
    EXPECT_EQ(rig.node->processEvent(&other), 0) << "kinds it does not know are refused";
}

TEST(Harmonizer, OutOfRangeValuesAndOtherRatesStayFiniteAndBounded)
{
    struct Case
    {
        float rate;
        float value;
        const char* what;
    };
    const Case cases[] = {{8000.0f, 0.5f, "8 kHz: decimation 1"},
                          {48000.0f, std::nanf(""), "NaN values read as 0"},
                          {96000.0f, 7.0f, "values above 1 read as 1"},
                          {22050.0f, -3.0f, "values below 0 read as 0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HarmonizerRig rig(c.rate);
        for (int i = 0; i < Olvex::J5M::Harmonizer::parameterCount; ++i)
        {
            rig.node->setParameter(i, c.value);
            const float stored = rig.node->getParameter(i);
            EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << "row " << i;
        }
        for (int key : {0, 60, 127})
        {
            const xvEvent on = noteStart(key, 127);
            rig.node->processEvent(&on);
        }
        const std::vector<float> out = rig.run(static_cast<std::int64_t>(c.rate * 1.5f), 180.0);
        const SampleScan scan = scanSamples(out.data(), out.size());
        EXPECT_EQ(scan.nonFinite, 0);
        EXPECT_LE(scan.peak, 4.0f);
    }
}

TEST(Harmonizer, SteadyRenderWithStealsAllocatesNothing)
{
    TestPatch patch{6};
    BlockDriver driver(patch, "Harmonizer", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    driver.dsp()->setParameter(Olvex::J5M::Harmonizer::test, testValueFor(220.0f));
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
    {
        events.push_back({i * 300, noteStart(48 + (i * 7) % 24, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(48 + (i * 7) % 24)});
    }
    const SteadyRender steady = renderSteadily(driver, events, 50, 400);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_GT(steady.delivered, events.size() / 2);
    EXPECT_TRUE(std::isfinite(steady.firstLeft));
}
} // namespace
