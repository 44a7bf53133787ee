// The sample-excited string: the shared phrase in tune, silent after its tail and balanced; the
// parameters' ranges; buffers from the cache; content loading, failure and retirement.

#include "dsp/synths/physicalmodel/PhysicalModel.h"

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5WavWriter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/SteadyRender.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

const std::string stringPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** A folder of generated excitations: 16-bit mono noise bursts (a short decaying click of
    noise, no loop), one per seed. */
class StringContent
{
public:
    StringContent()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = V3Test::testTemp() /
              ("v3string-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~StringContent()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string noise(const std::string& name, std::uint32_t seed = 1, int frames = 240)
    {
        const std::string path = (dir / name).string();
        std::vector<std::int16_t> data(static_cast<std::size_t>(frames));
        std::uint32_t s = seed * 2654435761u + 1u;
        for (int i = 0; i < frames; ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float decay = 1.0f - static_cast<float>(i) / static_cast<float>(frames);
            data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(static_cast<float>(static_cast<std::int32_t>(s) >> 17) * decay);
        }
        Olvex::J5M::J5WavWriter w;
        EXPECT_TRUE(w.open(path.c_str(), 48000, 16, 1) && w.writeData16(data.data(), frames) && w.finish()) << path;
        return path;
    }

    /** frames of 16-bit mono noise of peak 0.25 around mean (no fade). */
    std::string offsetNoise(const std::string& name, int frames, float mean)
    {
        const std::string path = (dir / name).string();
        std::vector<std::int16_t> data(static_cast<std::size_t>(frames));
        std::uint32_t s = 7u;
        for (std::int16_t& v : data)
        {
            s = s * 1664525u + 1013904223u;
            const float u = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
            v = static_cast<std::int16_t>(std::lround((0.25f * u + mean) * 32767.0f));
        }
        Olvex::J5M::J5WavWriter w;
        EXPECT_TRUE(w.open(path.c_str(), 48000, 16, 1) && w.writeData16(data.data(), frames) && w.finish()) << path;
        return path;
    }

private:
    fs::path dir;
};

bool loadContent(xvDSP* node, const std::string& path)
{
    return node->setData(PhysicalModel::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1));
}

struct StringRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
    int activeAfter = -1;
};

StringRender renderStringPhrase(float rate, int block)
{
    StringRender r;
    StringContent content;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(stringPhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    EXPECT_TRUE(loadContent(driver.dsp(), content.noise("pluck.wav")));
    driver.dsp()->idle();
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    r.activeAfter = patch.getVoicePool()->getActiveVoiceCount();
    return r;
}

TEST(PhysicalModel, PhrasePlaysInTuneEndsSilentAndReturnsEveryVoice)
{
    const StringRender r = renderStringPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const double peak = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0, 100.0, 400.0);
    EXPECT_NEAR(1200.0 * std::log2(peak / 220.0), 0.0, 5.0) << peak << " Hz";
    // The last note stops at 2.25 s; a released string falls by 0.999 per frame.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.6 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.25 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.01f);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(PhysicalModel, BlockSizeDoesNotChangeTheSound)
{
    const StringRender one = renderStringPhrase(44100.0f, 1);
    const StringRender big = renderStringPhrase(44100.0f, 4096);
    ASSERT_EQ(one.left.size(), big.left.size());
    const float worst = J5Test::largestDifference(one.left, big.left);
    EXPECT_LT(worst, 1e-5f);
}

TEST(PhysicalModel, KeepsItsLevelAndPitchAtEveryRate)
{
    // The held, release and steal decays and the loop's one-pole are per frame at 44.1-48 kHz
    // and scaled to the nearer of those at other rates (unscaled, the phrase lost 0.7 dB at
    // 96 kHz and 2.5 dB at 192 kHz: the string died faster and rang brighter).
    const double reference = J5Test::rmsOf(renderStringPhrase(48000.0f, 512).left);
    ASSERT_GT(reference, 1e-3);
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        const StringRender r = renderStringPhrase(rate, 512);
        EXPECT_NEAR(20.0 * std::log10(J5Test::rmsOf(r.left) / reference), 0.0, 0.5);
        const double hz = fftPeakFrequency(r.left.data(), static_cast<std::size_t>(0.2 * rate), static_cast<std::size_t>(0.9 * rate), rate, 100.0, 400.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    }
}

TEST(PhysicalModel, ParametersMapToTheirRanges)
{
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel");
    auto* pm = static_cast<PhysicalModel*>(driver.dsp());
    EXPECT_EQ(pm->getCount(0), 3);
    EXPECT_EQ(pm->getCount(1), 4);
    EXPECT_FLOAT_EQ(pm->getTranspose(), 0.0f);
    EXPECT_FLOAT_EQ(pm->getDamping(), 0.955f);
    EXPECT_FLOAT_EQ(pm->getStretch(), 0.0f);
    struct Case
    {
        int index;
        float value;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {0, 0.0f, -24.0f, "Formant 0: two octaves down"},
        {0, 1.0f, 24.0f, "Formant 1: two octaves up"},
        {1, 0.0f, 0.1f, "Damping 0: coefficient 0.1"},
        {1, 1.0f, 1.0f, "Damping 1: transparent"},
        {2, 1.0f, 0.5f, "Inharmonic 1: half a period in the all-pass"},
    };
    for (const Case& c : cases)
    {
        pm->setParameter(c.index, c.value);
        const float got = c.index == 0 ? pm->getTranspose() : c.index == 1 ? pm->getDamping() : pm->getStretch();
        EXPECT_FLOAT_EQ(got, c.expected) << c.what;
    }
    EXPECT_STREQ(pm->getParameterInfo(3)->id, "Content");
}

/** Renders one held note of key for frames with the given parameter values (0..2). */
std::vector<float> renderNote(int key, float formant, float damping, float inharmonic, int frames)
{
    StringContent content;
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel");
    xvDSP* node = driver.dsp();
    node->setParameter(0, formant);
    node->setParameter(1, damping);
    node->setParameter(2, inharmonic);
    EXPECT_TRUE(loadContent(node, content.noise("n.wav")));
    std::vector<TimedEvent> events = {{0, noteStart(key, 100)}};
    std::vector<float> left, right;
    driver.render(events, frames, left, right);
    return left;
}

TEST(PhysicalModel, StaysInTuneAcrossItsSettings)
{
    struct Case
    {
        int key;
        float damping, inharmonic;
        const char* what;
    };
    const Case cases[] = {
        {57, 1.0f, 0.0f, "Damping 1: the loop is the period alone"},
        {57, 0.3f, 0.0f, "strong damping: the one-pole's delay is taken off the loop"},
        {69, 0.95f, 1.0f, "Inharmonic 1: half the period in the all-pass, fundamental kept"},
        {70, 0.95f, 1.0f, "Inharmonic 1 on an odd period"},
        {45, 0.95f, 0.5f, "a low string with stretch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> out = renderNote(c.key, 0.5f, c.damping, c.inharmonic, 48000);
        const SampleScan scan = scanSamples(out.data(), out.size());
        EXPECT_EQ(scan.nonFinite, 0);
        EXPECT_LE(scan.peak, 4.0f);
        const double expected = 440.0 * std::exp2((c.key - 69) / 12.0);
        // A stretched string is inharmonic: its loop still resonates at the fundamental.
        const double hz = fftPeakFrequency(out.data(), 4800, 48000, 48000.0, expected * 0.94, expected * 1.06);
        EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, 5.0) << hz << " Hz";
    }
}

/** Mean of x over [from, to) seconds at 48 kHz. */
double meanOf(const std::vector<float>& x, double from, double to)
{
    const auto a = static_cast<std::size_t>(from * 48000.0), b = static_cast<std::size_t>(to * 48000.0);
    double sum = 0.0;
    for (std::size_t i = a; i < b; ++i)
        sum += x[i];
    return sum / static_cast<double>(b - a);
}

TEST(PhysicalModel, TheLoopPassesItsExcitationsDCAtMostOnce)
{
    // The loop passes DC unchanged once it goes round, so DC that reached it would add up every
    // period (a short loop, a high key, the most). Each excitation is noise around a mean: a
    // 20 ms burst, whose DC must be gone from the held note and leave no step at its release,
    // and one lasting past the note, whose DC may come through once but no more: the note's mean
    // then stays within what the excitation brings by itself, its mean times the loop input's
    // mean scale 2.5 and, for the right channel heard directly, the amplitude (both times the
    // amplitude (v^2 + 127) x 0.00002 at velocity v).
    const int keys[] = {33, 57, 81, 105, 117};
    const double amp = (100.0 * 100.0 + 127.0) * 0.00002;
    for (const int key : keys)
    {
        StringContent content;
        for (const bool burst : {true, false})
        {
            const float mean = burst ? -0.0177f : -0.05f;
            SCOPED_TRACE(std::string(burst ? "a 20 ms burst" : "a lasting excitation") + " on key " + std::to_string(key));
            TestPatch patch;
            BlockDriver driver(patch, "PhysicalModel", 48000.0f, 512);
            ASSERT_TRUE(loadContent(driver.dsp(), content.offsetNoise(burst ? "burst.wav" : "long.wav", burst ? 960 : 48000, mean)));
            std::vector<float> left, right;
            driver.render({{0, noteStart(key, 100)}, {24000, noteStop(key)}}, 36000, left, right);
            const SampleScan scan = scanSamples(left.data(), left.size());
            EXPECT_EQ(scan.nonFinite, 0);
            if (burst)
            {
                // The windows hold no whole number of periods, so the string's own swing leaves
                // them a mean of under a thousandth of its peak.
                const double held = meanOf(left, 0.1, 0.5);
                const double released = meanOf(left, 0.5, 0.55);
                EXPECT_LT(std::fabs(held), 3e-3 * scan.peak) << "held DC";
                EXPECT_LT(std::fabs(released - held), 3e-3 * scan.peak) << "the step at the release";
                EXPECT_LT(scan.peak, 1.0f);
            }
            else
                EXPECT_LT(std::fabs(meanOf(left, 0.2, 0.5)), std::fabs(mean) * (2.5 + amp) * amp) << "held DC";
        }
    }
}

TEST(PhysicalModel, PeriodLongerThanTheBufferWrapsModulo)
{
    // 28800 frames: the measurement up to 24000 reads a lag past its end.
    const std::vector<float> out = renderNote(10, 0.5f, 1.0f, 0.0f, 28800);
    const SampleScan scan = scanSamples(out.data(), out.size());
    EXPECT_EQ(scan.nonFinite, 0);
    EXPECT_LE(scan.peak, 4.0f);
    EXPECT_GT(scan.peak, 0.001f);
    // Key 10 is 14.57 Hz: a delay of 3294 frames plus 0.9 in the all-pass, against a buffer of
    // 2400. The loop repeats every 3294 mod 2400 + 0.9 = 894.9 frames.
    const double hz = autocorrelationPitch(out.data(), 4800, 24000, 48000.0, 40.0, 80.0);
    EXPECT_NEAR(48000.0 / hz, 894.9, 1.0) << hz << " Hz";
}

TEST(PhysicalModel, WithoutContentNotesAreAcceptedAndSilent)
{
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel");
    xvDSP* node = driver.dsp();
    const xvEvent on = noteStart(60, 100);
    EXPECT_EQ(node->processEvent(&on), 1);
    std::vector<float> left, right;
    driver.render({{0, noteStart(62, 100)}, {100, noteStop(62)}}, 2048, left, right);
    EXPECT_EQ(scanSamples(left.data(), left.size()).peak, 0.0f);
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 0);
    std::int64_t size = 7;
    EXPECT_EQ(node->getData(PhysicalModel::contentKey, &size), nullptr);
    EXPECT_EQ(size, 0);
    const xvEvent bend = pitchBend(0.5f);
    EXPECT_EQ(node->processEvent(&bend), 0) << "kinds other than notes are not taken";
}

TEST(PhysicalModel, ContentLoadsAnswersItsPathAndRefusesBadFiles)
{
    StringContent content;
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel");
    xvDSP* node = driver.dsp();
    const std::string good = content.noise("a.wav");
    ASSERT_TRUE(loadContent(node, good));
    std::int64_t size = 0;
    const auto* path = static_cast<const char*>(node->getData(PhysicalModel::contentKey, &size));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), good);
    EXPECT_EQ(size, static_cast<std::int64_t>(good.size() + 1));

    // A missing file, and a file that is no audio, keep the loaded content.
    EXPECT_FALSE(loadContent(node, content.noise("b.wav") + ".missing"));
    const std::string text = good + ".txt";
    {
        std::FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not audio", f);
        std::fclose(f);
    }
    EXPECT_FALSE(loadContent(node, text));
    EXPECT_EQ(std::string(static_cast<const char*>(node->getData(PhysicalModel::contentKey, &size))), good);
    EXPECT_FALSE(node->setData(4, good.c_str(), static_cast<std::int64_t>(good.size() + 1)));

    std::vector<float> left, right;
    driver.render({{0, noteStart(60, 100)}}, 4096, left, right);
    EXPECT_GT(scanSamples(left.data(), left.size()).peak, 0.001f);

    // A map with one region over keys 60..72: a key outside it starts no string.
    const std::string map = good.substr(0, good.size() - 5) + "map.sfz";
    {
        std::FILE* f = std::fopen(map.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("<region> sample=a.wav lokey=60 hikey=72\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(loadContent(node, map));
    auto* pm = static_cast<PhysicalModel*>(node);
    driver.render({{0, raw(0x80, 60, 128)}}, 4096, left, right);
    const int before = pm->getVoiceCount();
    const xvEvent outside = noteStart(40, 100);
    const xvEvent inside = noteStart(64, 100);
    pm->processEvent(&outside);
    EXPECT_EQ(pm->getVoiceCount(), before) << "no region: the note stays silent";
    pm->processEvent(&inside);
    EXPECT_EQ(pm->getVoiceCount(), before + 1);
}

/** One block straight through the node: no idle, as on the audio thread. */
void stringBlock(xvDSP* node, std::vector<float>& left, std::vector<float>& right, std::initializer_list<xvEvent> events = {})
{
    for (const xvEvent& e : events)
        node->processEvent(&e);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    float* out[2] = {left.data(), right.data()};
    std::uint64_t flags = 0;
    node->process(out, out, static_cast<std::int64_t>(left.size()), &flags, 0);
}

TEST(PhysicalModel, BuffersComeFromTheCacheAndIdleRefillsIt)
{
    StringContent content;
    TestPatch patch{16};
    BlockDriver driver(patch, "PhysicalModel");
    auto* pm = static_cast<PhysicalModel*>(driver.dsp());
    ASSERT_TRUE(loadContent(pm, content.noise("a.wav")));
    const RealtimeBufferCache& cache = pm->getBufferCache();
    EXPECT_EQ(cache.getBufferSize(), 2400) << "0.05 s at 48 kHz";
    EXPECT_EQ(cache.getFreeCount(), 8);

    // Twelve strings want twelve buffers: eight play at once, four wait silently for idle.
    std::vector<float> left(512), right(512);
    for (int i = 0; i < 12; ++i)
        stringBlock(pm, left, right, {noteStart(48 + i, 100)});
    EXPECT_EQ(pm->getVoiceCount(), 12) << "a voice without a buffer stays alive";
    EXPECT_EQ(cache.getFreeCount(), 0);
    EXPECT_GT(cache.getWantedCount(), 12);
    pm->idle();
    EXPECT_GE(cache.getAllocatedCount(), 12);
    stringBlock(pm, left, right);
    EXPECT_EQ(cache.getAllocatedCount() - cache.getFreeCount(), 12) << "every string has its buffer now";

    // Strings that end give their buffers back.
    for (int i = 0; i < 12; ++i)
        stringBlock(pm, left, right, {raw(0x80, 48 + i, 128)});
    for (int b = 0; b < 10; ++b)
        stringBlock(pm, left, right);
    EXPECT_EQ(pm->getVoiceCount(), 0);
    EXPECT_EQ(cache.getFreeCount(), cache.getAllocatedCount());
}

TEST(PhysicalModel, SupersededContentIsReleasedOnceNoVoicePlaysIt)
{
    StringContent content;
    TestPatch patch;
    BlockDriver driver(patch, "PhysicalModel");
    auto* pm = static_cast<PhysicalModel*>(driver.dsp());
    ContentCache& cache = *patch.getContentCache();
    std::vector<float> left(512), right(512);

    ASSERT_TRUE(loadContent(pm, content.noise("a.wav", 1)));
    J5ContentItem* first = pm->getContent();
    stringBlock(pm, left, right, {noteStart(60, 100)});
    const std::uint32_t releasesBefore = cache.getReleaseCount();

    // Two replacements while the first map still sounds: only the unplayed second goes.
    ASSERT_TRUE(loadContent(pm, content.noise("b.wav", 2)));
    ASSERT_TRUE(loadContent(pm, content.noise("c.wav", 3)));
    EXPECT_EQ(pm->retiredCount(), 2);
    for (int b = 0; b < 3; ++b)
        stringBlock(pm, left, right);
    EXPECT_EQ(pm->retiredCount(), 1) << "the playing map waits";
    EXPECT_EQ(cache.getReleaseCount(), releasesBefore) << "nothing is released on the audio thread";
    pm->idle();
    EXPECT_EQ(cache.getReleaseCount(), releasesBefore + 1);
    EXPECT_EQ(first->getRefCount(), 1) << "the voice's map is still held";

    // The string ends: its map is handed back in the next block and dropped at idle.
    stringBlock(pm, left, right, {noteStop(60)});
    for (int b = 0; b < 40 && pm->getVoiceCount() > 0; ++b)
        stringBlock(pm, left, right);
    ASSERT_EQ(pm->getVoiceCount(), 0);
    stringBlock(pm, left, right);
    EXPECT_EQ(pm->retiredCount(), 0);
    EXPECT_EQ(cache.getReleaseCount(), releasesBefore + 1);
    pm->idle();
    EXPECT_EQ(cache.getReleaseCount(), releasesBefore + 2) << "three maps in turn: two released";
}

TEST(PhysicalModel, SteadyRenderWithStealsAllocatesNothing)
{
    StringContent content;
    TestPatch patch{6};
    BlockDriver driver(patch, "PhysicalModel", 48000.0f, 256);
    ASSERT_TRUE(loadContent(driver.dsp(), content.noise("a.wav")));
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i) // more notes than voices: starts, steals and releases
    {
        events.push_back({i * 300, noteStart(40 + (i * 7) % 48, 60 + i % 60)});
        events.push_back({i * 300 + 1500, noteStop(40 + (i * 7) % 48)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0x80, 40, 128)});
    }
    // Warm-up blocks first (caches and reserves fill), then the counted ones.
    const SteadyRender steady = renderSteadily(driver, events, 100, 500);
    EXPECT_EQ(steady.allocations, 0u);
    EXPECT_GT(steady.delivered, events.size() / 2);
    EXPECT_TRUE(std::isfinite(steady.firstLeft));
}
} // namespace
