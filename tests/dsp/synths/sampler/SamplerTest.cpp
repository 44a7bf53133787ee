// The Sampler: loading maps by path, retiring a replaced map until its last voice ends, key
// clamping and root keys, regions missing, the ladder filter and the render in tune.

#include "SamplerContent.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/synths/sampler/Sampler.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::ContentCache;
using Olvex::J5M::Sampler;
using Olvex::J5M::SamplerLadder;
using Olvex::J5M::SamplerVoice;
using Olvex::J5M::SampleMap;
using Olvex::J5M::SampleZone;

struct Rig
{
    TestPatch patch;
    Sampler* sampler = nullptr;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    Rig()
    {
        sampler = new Sampler(&patch, &patch.info);
        patch.addPart(sampler);
    }
    bool load(const std::string& path) { return sampler->setData(Sampler::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1)); }
    SamplerVoice* play(int key, int semitones = 0)
    {
        const xvEvent e = noteStart(key, 100, 1.0f, semitones);
        sampler->processEvent(&e);
        return static_cast<SamplerVoice*>(sampler->firstVoice());
    }
    /** Straight to the engine, past the base's key zone (which refuses keys beyond 0..127). */
    SamplerVoice* startDirect(int key, int semitones)
    {
        const xvEvent e = noteStart(key, 100, 1.0f, semitones);
        sampler->startNote(&e, false, 0);
        return static_cast<SamplerVoice*>(sampler->firstVoice());
    }
    void block(int frames = 512)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        sampler->process(out, out, frames, &flags, 0);
    }
};

TEST(Sampler, LoadsAMapByPathOnce)
{
    Rig r;
    const std::string path = SamplerContent::writeSineWav("root57.wav", 57);
    EXPECT_TRUE(r.load(path));
    SampleMap* first = r.sampler->getCurrentMap();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(r.load(path)) << "the same path answers true";
    EXPECT_EQ(r.sampler->getCurrentMap(), first) << "without loading again";
    std::int64_t size = 0;
    const auto* text = static_cast<const char*>(r.sampler->getData(Sampler::contentKey, &size));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(size), std::strlen(text) + 1);
    // Bad input keeps the map.
    EXPECT_FALSE(r.load(SamplerContent::tempFolder().string() + "/missing.wav"));
    EXPECT_FALSE(r.load(SamplerContent::tempFolder().string() + "/missing.wav")) << "a failed path is not remembered";
    EXPECT_FALSE(r.sampler->setData(Sampler::contentKey, "", 1));
    EXPECT_FALSE(r.sampler->setData(Sampler::contentKey, nullptr, 0));
    EXPECT_FALSE(r.sampler->setData(4321, path.c_str(), 4));
    EXPECT_EQ(r.sampler->getCurrentMap(), first);
}

TEST(Sampler, PlaysTheRegionAtItsRootPitch)
{
    Rig r;
    ASSERT_TRUE(r.load(SamplerContent::writeSineWav("pitch57.wav", 57)));
    ASSERT_NE(r.play(57), nullptr);
    std::vector<float> all;
    for (int b = 0; b < 40; ++b)
    {
        r.block();
        all.insert(all.end(), r.left.begin(), r.left.end());
    }
    const double hz = zeroCrossingPitch(all.data(), 4800, all.size(), 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 2.0) << hz << " Hz";
    EXPECT_GT(scanSamples(all.data(), all.size()).peak, 0.05f);
}

TEST(Sampler, NotesWithoutAMapAreIgnored)
{
    Rig r;
    EXPECT_EQ(r.play(60), nullptr);
    r.block();
    EXPECT_EQ(r.sampler->getVoiceCount(), 0);
}

TEST(Sampler, AReplacedMapWaitsForItsLastVoice)
{
    Rig r;
    ASSERT_TRUE(r.load(SamplerContent::writeSineWav("a.wav", 57)));
    SampleMap* a = r.sampler->getCurrentMap();
    SamplerVoice* old = r.play(57);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(r.load(SamplerContent::writeSineWav("b.wav", 57)));
    ASSERT_TRUE(r.load(SamplerContent::writeSineWav("c.wav", 57)));
    EXPECT_EQ(r.sampler->retiredCount(), 2);
    const std::uint32_t releasesBefore = r.patch.getContentCache()->getReleaseCount();
    r.block();
    // The oldest (a) still plays, and the maps leave oldest first.
    EXPECT_EQ(r.sampler->retiredCount(), 2);
    EXPECT_EQ(old->map, a);
    const xvEvent off = raw(0x80, 57, 64);
    r.sampler->processEvent(&off);
    int blocks = 0;
    while (blocks < 400 && r.sampler->getVoiceCount() > 0)
    {
        r.block();
        ++blocks;
    }
    ASSERT_EQ(r.sampler->getVoiceCount(), 0) << "the released voice ended";
    r.block();
    EXPECT_EQ(r.sampler->retiredCount(), 1) << "one map leaves per block";
    r.block();
    EXPECT_EQ(r.sampler->retiredCount(), 0);
    EXPECT_EQ(r.patch.getContentCache()->getReleaseCount(), releasesBefore) << "nothing is released on the audio thread";
    r.patch.idleContent();
    EXPECT_EQ(r.patch.getContentCache()->getReleaseCount(), releasesBefore + 2) << "the cache's idle releases both";
}

/** A map whose regions a test chooses, registered with the cache under its path. */
class FixedMap : public SampleMap
{
public:
    FixedMap(const char* path, SampleZone* zone, Olvex::J5M::ContentReleaseQueue* owner)
        : SampleMap(path, nullptr, 0, owner), zone(zone)
    {
    }
    SampleZone* findZone(int key, int velocity) override
    {
        lastKey = key;
        (void)velocity;
        return zone;
    }
    SampleZone* zone;
    int lastKey = -1;
};

TEST(Sampler, ClampsKeysPitchesAroundTheRootAndEndsWithoutARegion)
{
    Rig r;
    // The zone plays a bare sample of its own: keep it alive in a map of its own.
    ASSERT_TRUE(r.load(SamplerContent::writeSineWav("zone.wav", 57)));
    auto* sample = static_cast<Olvex::J5M::Sample*>(r.sampler->getCurrentMap());
    sample->retain();
    SampleZone zone;
    zone.item = sample;
    zone.rootKey = 0; // no root: played around key 60
    ContentCache* cache = r.patch.getContentCache();
    auto* map = new FixedMap("fixed-map", &zone, cache);
    cache->addItem(map, true, false);
    ASSERT_TRUE(r.load("fixed-map"));
    map->release(); // the Sampler holds its own reference

    SamplerVoice* v = r.startDirect(127, 5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(map->lastKey, 127) << "127 + 5 asks for key 127";
    r.block(64);
    // Key 127 on a root of 60: 67 semitones up, capped at the player's largest step.
    EXPECT_NEAR(v->player.increment, std::min(64.0f, std::exp2(67.0f / 12.0f) * 48000.0f / 48000.0f), 0.05f);
    r.startDirect(0, -5);
    EXPECT_EQ(map->lastKey, 0);
    SamplerVoice* mid = r.play(60);
    r.block(64);
    EXPECT_NEAR(mid->player.increment, 1.0f, 1e-3f) << "key 60 on a root-less region plays at the sample's rate";

    zone.item = nullptr; // no region for the next note
    SamplerVoice* none = r.play(61);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->map, nullptr);
    const int before = r.sampler->getVoiceCount();
    r.block(64);
    EXPECT_EQ(r.sampler->getVoiceCount(), before - 1) << "the voice ends at its first render";
    sample->release();
}

TEST(Sampler, LadderPassesLowsAndStaysBoundedAtFullResonance)
{
    struct Case
    {
        float cutoff, resonance, hz, minGain, maxGain;
        const char* what;
    };
    const float rate = 48000.0f;
    const Case cases[] = {
        {5.23f, 0.0f, 100.0f, 0.95f, 1.05f, "wide open: unity in the passband"},
        {2.0f * 3.14159f * 500.0f / rate, 0.0f, 8000.0f, 0.0f, 0.01f, "500 Hz cutoff: 8 kHz far down"},
        {2.0f * 3.14159f * 1000.0f / rate, 1.0f, 1000.0f, 0.0f, 20.0f, "full resonance stays bounded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SamplerLadder ladder;
        SamplerLadder::coefficients(c.cutoff, c.resonance, ladder.coefficient, ladder.feedback);
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = ladder.process(std::sin(2.0f * 3.14159265f * c.hz * static_cast<float>(i) / rate));
            ASSERT_TRUE(std::isfinite(y));
            if (i > 24000)
                peak = std::max(peak, std::fabs(y));
        }
        EXPECT_GE(peak, c.minGain);
        EXPECT_LE(peak, c.maxGain);
    }
}
} // namespace
