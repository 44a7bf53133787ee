#include "engine/oscillators/WavetableLoader.h"

#include "WavetableTestSignals.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Znt::Osc;
using Route = WavetableLoader::Route;

namespace
{
/** 16 waveforms of 512 frames: small enough to analyse quickly. */
WavetableCutSettings smallSettings()
{
    return WavetableCutSettings::fromIndices(0, 0, 5, true, true);
}

class WavetableLoaderTest : public ::testing::Test
{
protected:
    V3Test::SingletonReset singletons;
};
} // namespace

TEST(WavetableCutSettings, IndicesSelectFromTheirTablesAndAreClamped)
{
    struct Case
    {
        std::int64_t waves, length, perOctave;
        int numWavetables, wavetableLength, tablesPerOctave;
    };
    const Case cases[] = {
        {3, 2, 5, 128, 2048, 12}, // the defaults
        {4, 1, 0, 256, 1024, 1},
        {2, 3, 3, 64, 4096, 4},
        {99, -5, 7, 256, 512, 12}, // out of range: clamped, never shifted modulo 32
        {-1, 40, -3, 16, 4096, 1},
    };
    for (const auto& c : cases)
    {
        const auto s = WavetableCutSettings::fromIndices(c.waves, c.length, c.perOctave, true, true);
        EXPECT_EQ(s.numWavetables, c.numWavetables) << c.waves;
        EXPECT_EQ(s.wavetableLength, c.wavetableLength) << c.length;
        EXPECT_EQ(s.tablesPerOctave, c.tablesPerOctave) << c.perOctave;
    }
    EXPECT_EQ(WavetableCutSettings{}.acceptedFrames(), 262144);
}

TEST(WavetableLoader, RoutesFollowTheExactExtension)
{
    struct Case
    {
        const char* path;
        bool force;
        Route route;
    };
    const Case cases[] = {
        {"wavetables/a.znts", false, Route::sampleFile}, {"wavetables/a.ZNTS", false, Route::none},
        {"wavetables\\a.znts", false, Route::sampleFile}, {"<ABCD>/wavetables/a.znts", false, Route::sampleFile},
        {"a.wav", false, Route::wav},                    {"a.WAV", false, Route::wav},
        {"a.Wav", false, Route::none},                   {"a.flac", false, Route::flac},
        {"a.FLAC", false, Route::flac},                  {"a.Flac", false, Route::none},
        {"dir.znts/a", false, Route::none},              {"wavetables/.znts", false, Route::none},
        {"a.txt", true, Route::sampleFile},              {"a.wav", true, Route::sampleFile},
        {"", false, Route::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WavetableLoader::routeFor(c.path, c.force), c.route) << c.path;
}

TEST_F(WavetableLoaderTest, AcceptsOnlyMonoFilesOfExactlyTheCutLength)
{
    using W = WavetableAudioFile;
    const auto s = smallSettings();
    const auto mono = V3Test::makeMorphWavetable(16, 512);
    auto oneShort = mono;
    oneShort.frames -= 1;
    oneShort.samples.pop_back();
    const auto stereo = V3Test::makeMorphWavetable(16, 512, 2);
    const auto twice = V3Test::makeMorphWavetable(32, 512); // refused before it is decoded in full

    struct Case
    {
        const char* path;
        std::vector<std::uint8_t> bytes;
        WavetableLoadOutcome outcome;
        bool alert;
    };
    const std::vector<Case> cases = {
        {"t/mono.wav", W::writeWav(mono, W::WavEncoding::pcm16), WavetableLoadOutcome::loaded, false},
        {"t/mono.FLAC", W::writeFlac(mono, 24), WavetableLoadOutcome::loaded, false},
        {"t/mono.znts", W::writeZnts(mono, W::ZntsEncoding::pcm16), WavetableLoadOutcome::loaded, false},
        {"t/stereo.wav", W::writeWav(stereo, W::WavEncoding::pcm16), WavetableLoadOutcome::notAWavetable, true},
        {"t/short.WAV", W::writeWav(oneShort, W::WavEncoding::pcm16), WavetableLoadOutcome::notAWavetable, true},
        {"t/stereo.flac", W::writeFlac(stereo, 16), WavetableLoadOutcome::notAWavetable, true},
        {"t/long.wav", W::writeWav(twice, W::WavEncoding::pcm16), WavetableLoadOutcome::notAWavetable, true},
        {"t/long.flac", W::writeFlac(twice, 16), WavetableLoadOutcome::notAWavetable, true},
        {"t/long.znts", W::writeZnts(twice, W::ZntsEncoding::flac), WavetableLoadOutcome::notAWavetable, false},
        {"t/stereo.znts", W::writeZnts(stereo, W::ZntsEncoding::pcm16), WavetableLoadOutcome::notAWavetable, false},
        {"t/short.znts", W::writeZnts(oneShort, W::ZntsEncoding::float32), WavetableLoadOutcome::notAWavetable, false},
        {"t/mono.Wav", W::writeWav(mono, W::WavEncoding::pcm16), WavetableLoadOutcome::noData, false},
        {"t/mono.ZNTS", W::writeZnts(mono, W::ZntsEncoding::pcm16), WavetableLoadOutcome::noData, false},
        {"t/damaged.wav", std::vector<std::uint8_t>(300, 0x52), WavetableLoadOutcome::noData, false},
        {"t/damaged.znts", std::vector<std::uint8_t>(300, 0x52), WavetableLoadOutcome::noData, false},
    };
    for (const auto& c : cases)
    {
        const auto r = WavetableLoader::load(c.bytes, c.path, s);
        EXPECT_EQ(r.outcome, c.outcome) << c.path << ": " << r.message;
        EXPECT_EQ(r.showAlert, c.alert) << c.path;
        EXPECT_EQ(r.frames != nullptr, c.outcome == WavetableLoadOutcome::loaded) << c.path;
        if (c.outcome == WavetableLoadOutcome::notAWavetable)
        {
            EXPECT_EQ(r.message, "This file is not a wavetable");
        }
        if (r.frames)
        {
            EXPECT_EQ(r.frames->size(), 16);
            EXPECT_EQ(WavetableLoader::findCached(c.path, s), r.frames);
        }
        else
            EXPECT_EQ(WavetableLoader::findCached(c.path, s), nullptr) << c.path;
    }
    EXPECT_TRUE(WavetableLoader::isWavetableSample(1, 262144, WavetableCutSettings{}));
    EXPECT_FALSE(WavetableLoader::isWavetableSample(2, 262144, WavetableCutSettings{}));
    EXPECT_FALSE(WavetableLoader::isWavetableSample(1, 262143, WavetableCutSettings{}));
}

TEST_F(WavetableLoaderTest, FrameIIsCutFromFrameIOfTheFile)
{
    // Waveform i is a cosine of harmonic i + 1.
    const auto s = WavetableCutSettings::fromIndices(0, 0, 5, true, false);
    const auto data = V3Test::makeMono(16 * 512, [](std::int64_t n) {
        const auto frame = n / 512, i = n % 512;
        return std::cos(2.0 * V3Test::testPi * static_cast<double>((frame + 1) * i) / 512.0);
    });
    const auto frames = WavetableLoader::buildWavetableFrames(data, s);
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->size(), 16);
    for (int f = 0; f < 16; ++f)
    {
        const auto& levels = frames->frameAt(f)->getLevels();
        const auto strongest = std::max_element(levels.begin(), levels.end()) - levels.begin();
        EXPECT_EQ(strongest, f + 1);
        EXPECT_TRUE(frames->frameAt(f)->usesNoteTables());
        EXPECT_GT(frames->frameAt(f)->getNumTables(), 1u);
    }
    EXPECT_EQ(frames->frameAt(16), nullptr);
    EXPECT_EQ(frames->frameAt(-1), nullptr);
    EXPECT_EQ(frames->getSettings(), s);

    auto shortData = data;
    shortData.frames -= 1;
    EXPECT_EQ(WavetableLoader::buildWavetableFrames(shortData, s), nullptr);
}

TEST_F(WavetableLoaderTest, CacheKeyIncludesTheCutSettings)
{
    const auto mono = V3Test::makeMorphWavetable(16, 1024);
    const auto wav = WavetableAudioFile::writeWav(mono, WavetableAudioFile::WavEncoding::float32);
    const auto sixteenBy1024 = WavetableCutSettings::fromIndices(0, 1, 5, true, true);
    const auto otherAnalysis = WavetableCutSettings::fromIndices(0, 1, 2, false, true);
    const auto thirtyTwoBy512 = WavetableCutSettings::fromIndices(1, 0, 5, true, true);

    const auto a = WavetableLoader::load(wav, "t/x.wav", sixteenBy1024);
    ASSERT_EQ(a.outcome, WavetableLoadOutcome::loaded);
    EXPECT_EQ(WavetableLoader::findCached("t/x.wav", sixteenBy1024), a.frames);
    EXPECT_EQ(WavetableLoader::findCached("t/x.wav", otherAnalysis), nullptr);
    EXPECT_EQ(WavetableLoader::findCached("t/x.wav", thirtyTwoBy512), nullptr);

    // The same file cut 32 x 512 is a separate list with its own frame count.
    const auto b = WavetableLoader::load(wav, "t/x.wav", thirtyTwoBy512);
    ASSERT_EQ(b.outcome, WavetableLoadOutcome::loaded);
    EXPECT_EQ(b.frames->size(), 32);
    EXPECT_EQ(WavetableLoader::findCached("t/x.wav", sixteenBy1024)->size(), 16);
    EXPECT_NE(a.frames->getVersion(), b.frames->getVersion());
}

TEST_F(WavetableLoaderTest, RegistryHoldsOnlyWeakReferences)
{
    auto& registry = WavetableDataRegistry::instance();
    const WavetableCacheKey key{"p.wav", smallSettings()};
    auto list = std::make_shared<const WavetableFrameList>(std::vector<std::unique_ptr<WavetableDefinition>>{}, smallSettings());
    registry.add(key, list);
    EXPECT_EQ(registry.find(key), list);

    // A live entry is kept; a second list under the same key does not replace it.
    auto other = std::make_shared<const WavetableFrameList>(std::vector<std::unique_ptr<WavetableDefinition>>{}, smallSettings());
    registry.add(key, other);
    EXPECT_EQ(registry.find(key), list);

    std::weak_ptr<const WavetableFrameList> watch = list;
    list.reset();
    EXPECT_TRUE(watch.expired()); // the registry kept nothing alive
    EXPECT_EQ(registry.find(key), nullptr);
    registry.add(key, other); // a dead entry is replaced
    EXPECT_EQ(registry.find(key), other);

    V3Test::releaseAllSingletons();
    EXPECT_EQ(WavetableDataRegistry::instance().size(), 0u);
}
