#include "dsp/blocks/content/SampleMapHalion.h"
#include "dsp/blocks/content/SampleMapSFZ.h"

#include "ContentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
class SampleMapTest : public ContentFixture
{
protected:
    /** Loads sfz text written beside the fixture samples; null when the map has no zones. */
    SampleMapSFZ* sfz(const std::string& text)
    {
        const std::string path = writeText("map" + std::to_string(++maps) + ".sfz", text);
        return static_cast<SampleMapSFZ*>(cache->load(path.c_str(), false, false));
    }
    int maps = 0;
};

std::vector<const SampleZone*> zonesOf(const SampleZoneList& list)
{
    std::vector<const SampleZone*> out;
    for (const SampleZone* z = list.first(); z; z = z->next)
        out.push_back(z);
    return out;
}

// HALion program files ----

struct HalionZone
{
    std::string path = "a.wav";
    std::uint32_t version = 4000;
    int loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
    std::uint32_t flag = 0;
    int root = 60;
    std::int32_t octave = 5, semitone = 0;
    float fine = 0.0f;
    double level = 1.0;
    bool terminateSecond = true;
    std::int64_t bodyCut = 0;         ///< bytes taken off the end of the body (fields beyond the record)
    std::uint32_t sizeOverride = 0;   ///< a record size to write instead of the body's
    std::size_t padBody = 0;          ///< extra body bytes (a large R)
};

void putBE(Bytes& b, std::size_t at, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

Bytes halionRecord(const HalionZone& z)
{
    Bytes body(8, 0);
    putBE(body, 0, z.version, 4);
    body.insert(body.end(), z.path.begin(), z.path.end());
    body.push_back(0);
    body.insert(body.end(), {'x', 'y'});
    if (z.terminateSecond)
        body.push_back(0);
    const std::size_t p = body.size();
    if (!z.terminateSecond)
    {
        Bytes tag = {'H', 'a', 'S', 'm', 0, 0, 0, 0};
        putBE(tag, 4, body.size(), 4);
        tag.insert(tag.end(), body.begin(), body.end());
        return tag;
    }
    std::uint32_t f = 0;
    std::memcpy(&f, &z.fine, 4);
    std::uint64_t lv = 0;
    std::memcpy(&lv, &z.level, 8);
    if (z.version < 4111)
    {
        body.resize(p + 776 + z.padBody, 0);
        body[p + 687] = static_cast<std::uint8_t>(z.loKey);
        body[p + 691] = static_cast<std::uint8_t>(z.hiKey);
        body[p + 695] = static_cast<std::uint8_t>(z.loVel);
        body[p + 699] = static_cast<std::uint8_t>(z.hiVel);
        putBE(body, p + 764, z.flag, 4);
        body[p + 715] = static_cast<std::uint8_t>(z.root);
        putBE(body, p + 700, static_cast<std::uint32_t>(z.octave), 4);
        putBE(body, p + 772, static_cast<std::uint32_t>(z.semitone), 4);
        putBE(body, p + 616, f, 4);
        putBE(body, p + 584, lv, 8);
    }
    else
    {
        body.resize(p + 56 + 160 + z.padBody, 0); // the ranges lie behind the fields at P
        const std::size_t r = body.size();
        body[r - 155] = static_cast<std::uint8_t>(z.loKey);
        body[r - 151] = static_cast<std::uint8_t>(z.hiKey);
        body[r - 147] = static_cast<std::uint8_t>(z.loVel);
        body[r - 143] = static_cast<std::uint8_t>(z.hiVel);
        putBE(body, p + 52, z.flag, 4);
        body[p + 39] = static_cast<std::uint8_t>(z.root);
        putBE(body, p + 40, static_cast<std::uint32_t>(z.octave), 4);
        putBE(body, p + 44, static_cast<std::uint32_t>(z.semitone), 4);
        putBE(body, p + 48, f, 4);
        putBE(body, p, lv, 8);
    }
    body.resize(body.size() - static_cast<std::size_t>(z.bodyCut));
    Bytes record = {'H', 'a', 'S', 'm', 0, 0, 0, 0};
    putBE(record, 4, z.sizeOverride ? z.sizeOverride : body.size(), 4);
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

Bytes halionFile(const std::vector<HalionZone>& zones, std::size_t tail = 1001)
{
    Bytes b(68, 0);
    std::memcpy(b.data() + 60, "HaPa", 4);
    putBE(b, 64, 4, 4);
    b.insert(b.end(), 4, 0xEE); // the program chunk header skipped through L
    for (const HalionZone& z : zones)
    {
        const Bytes r = halionRecord(z);
        b.insert(b.end(), r.begin(), r.end());
    }
    b.insert(b.end(), tail, 0);
    return b;
}
} // namespace

// SFZ ----

TEST_F(SampleMapTest, SfzNoteNames)
{
    struct Case
    {
        const char* text;
        int value;
    };
    const Case cases[] = {{"c4", 60}, {"a3", 57}, {"c-1", 0}, {"C#4", 61}, {"cb4", 59}, {"B3", 59}, {"-5", -5},
                          {"12x", 12}, {"g9", 127}, {"1-2", -12}, {"", 0},
                          // a long octave number stays far out of range instead of overflowing
                          {"c4777777777777", 1000000000}, {"c-4777777777777", -1000000000}};
    for (const Case& c : cases)
        EXPECT_EQ(SampleMapSFZ::parseNote(c.text, c.text + std::strlen(c.text)), c.value) << c.text;
}

TEST_F(SampleMapTest, SfzRegionsBecomeZones)
{
    writeWav("a.wav");
    writeWav("my sample 0.wav");
    struct Case
    {
        const char* what;
        std::string text;
        int loKey, hiKey, root;
        float tune, gain;
    };
    const std::vector<Case> cases = {
        {"note names", "<region> sample=a.wav lokey=c4 hikey=g4", 60, 67, 60, 0.0f, 1.0f},
        {"key sets all three", "<region> sample=a.wav key=a3", 57, 57, 57, 0.0f, 1.0f},
        {"blanks in the name, key behind", "<region> sample=my sample 0.wav lokey=40 \n", 40, 127, 60, 0.0f, 1.0f},
        {"volume in dB", "<region>\nsample=a.wav volume=-6", 0, 127, 60, 0.0f, 0.501187f},
        {"no key tracking", "<region> sample=a.wav pitch_keytrack=0 pitch_keycenter=50", 0, 127, 0, 0.0f, 1.0f},
        {"tune and transpose", "<region> sample=a.wav tune=50 transpose=-2", 0, 127, 60, -1.5f, 1.0f},
        {"comment hides a key", "<region> sample=a.wav\n/ lokey=30\n hikey=90", 0, 90, 60, 0.0f, 1.0f},
        {"key right after '>' is not read", "<region>lokey=30 sample=a.wav", 0, 127, 60, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SampleMapSFZ* map = sfz(c.text);
        ASSERT_NE(map, nullptr) << c.what;
        const auto zones = zonesOf(map->getZones());
        ASSERT_EQ(zones.size(), 1u) << c.what;
        const SampleZone& z = *zones[0];
        EXPECT_EQ(z.loKey, c.loKey) << c.what;
        EXPECT_EQ(z.hiKey, c.hiKey) << c.what;
        EXPECT_EQ(z.rootKey, c.root) << c.what;
        EXPECT_NEAR(z.tune, c.tune, 1e-5f) << c.what;
        EXPECT_NEAR(z.gain, c.gain, 1e-4f) << c.what;
        EXPECT_NE(z.item, nullptr) << c.what;
        EXPECT_EQ(map->findZone(c.loKey, 64), zones[0]) << c.what;
        map->release();
    }
}

TEST_F(SampleMapTest, SfzGroupSampleIsInheritedAndZonesAreSorted)
{
    writeWav("a.wav");
    writeWav("b.wav");
    SampleMapSFZ* map = sfz("<group> sample=a.wav\n<region> lokey=50\n<region> lokey=10 lovel=5\n"
                            "<region> lokey=10 sample=b.wav\n<region> lokey=10 hikey=20\n<region> lokey=c0 hikey=4 lovel=2\n");
    ASSERT_NE(map, nullptr);
    const auto zones = zonesOf(map->getZones());
    ASSERT_EQ(zones.size(), 5u);
    const int keys[][2] = {{10, 0}, {10, 0}, {10, 5}, {12, 2}, {50, 0}};
    for (std::size_t i = 0; i < zones.size(); ++i)
    {
        EXPECT_EQ(zones[i]->loKey, keys[i][0]) << i;
        EXPECT_EQ(zones[i]->loVel, keys[i][1]) << i;
    }
    EXPECT_STREQ(zones[0]->item->getPath(), (dir / "b.wav").c_str()) << "of two equal zones the first inserted comes first";
    EXPECT_STREQ(zones[1]->item->getPath(), (dir / "a.wav").c_str());
    EXPECT_EQ(map->findZone(15, 0), zones[0]);
    EXPECT_EQ(map->findZone(5, 0), nullptr);
    EXPECT_EQ(zones[0]->item, cache->load((dir / "b.wav").c_str(), true, false)) << "samples are shared through the cache";
    zones[0]->item->release();
    map->release();
}

// A map holds zones sorted by key, equal ones in the order inserted, however they come: in
// order, reversed, all on one key, or hopping about the range (the insertion finds its place
// from the last zone of each key, never by a walk over the list).
TEST_F(SampleMapTest, ZonesKeepTheirOrderInEveryInsertionOrder)
{
    struct Order
    {
        const char* what;
        std::function<std::pair<int, int>(int)> keyAndVelocity; // of the i-th zone inserted
    };
    const Order orders[] = {
        {"rising", [](int i) { return std::pair{i / 128 % 128, i % 128}; }},
        {"falling", [](int i) { return std::pair{127 - i / 128 % 128, 127 - i % 128}; }},
        {"one key", [](int) { return std::pair{60, 0}; }},
        {"hopping", [](int i) { return std::pair{i * 7919 % 128, i * 31 % 5}; }},
        {"negative bytes too", [](int i) { return std::pair{i % 256 - 128, i % 7 - 3}; }},
    };
    for (const Order& order : orders)
    {
        SCOPED_TRACE(order.what);
        SampleZoneList list;
        std::vector<std::pair<int, int>> expected; // sort key, insertion number
        for (int i = 0; i < 20000; ++i)
        {
            const auto [key, velocity] = order.keyAndVelocity(i);
            auto* zone = new SampleZone();
            zone->loKey = static_cast<std::int8_t>(key);
            zone->loVel = static_cast<std::int8_t>(velocity);
            zone->hiKey = static_cast<std::int8_t>(i % 128); // the insertion number, as a tag
            list.insert(zone);
            expected.emplace_back(key * 128 + velocity, i);
        }
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto zones = zonesOf(list);
        ASSERT_EQ(zones.size(), expected.size());
        for (std::size_t i = 0; i < zones.size(); ++i)
            ASSERT_TRUE(zones[i]->loKey * 128 + zones[i]->loVel == expected[i].first && zones[i]->hiKey == expected[i].second % 128)
                << "zone " << i;
    }
}

TEST_F(SampleMapTest, SfzRefusesOverlongAndMissingSamples)
{
    writeWav("a.wav");
    listener.events.clear();
    EXPECT_EQ(sfz("<region> sample=" + std::string(1100, 'x') + ".wav"), nullptr);
    EXPECT_EQ(listener.count(2), 0) << "a path above 1023 bytes is refused before any open";
    EXPECT_EQ(sfz("<region> sample=missing.wav\n<region> hikey=3"), nullptr);
    // A map naming itself (or another map) gets no zone from it instead of recursing.
    writeText("self.sfz", "<region> sample=self.sfz\n<region> sample=a.wav\n");
    J5ContentItem* self = cache->load((dir / "self.sfz").c_str(), false, false);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(static_cast<SampleMapSFZ*>(self)->getZones().count(), 1);
    self->release();
    SampleMapSFZ* map = sfz("<region> sample=missing.wav\n<region> sample=a.wav\n<region> sample=map1.sfz");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getZones().count(), 1) << "only the zones whose sample loads stay";
    map->release();
}

// HALion ----

TEST_F(SampleMapTest, HalionZonesAndTheRememberedCandidate)
{
    SampleMapHalion::resetLastCandidate();
    writeWav("samples/a.wav");
    writeWav("samples/b.wav");
    HalionZone first;
    first.path = "C:\\Stuff\\Piano\\a.wav";
    first.loKey = 20, first.hiKey = 40, first.semitone = 2, first.fine = 0.25f, first.level = 0.5;
    HalionZone second;
    second.path = "D:/x/Piano/b.wav";
    second.version = 4111, second.flag = 1, second.loKey = 50, second.hiKey = 60, second.octave = 6;
    const std::string path = write("prog.fxp", halionFile({first, second}));
    listener.events.clear();
    auto* map = static_cast<SampleMapHalion*>(cache->load(path.c_str(), false, false));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(SampleMapHalion::lastCandidate(), 3) << "directory + samples/ + name";
    EXPECT_EQ(listener.count(2), 3) << "the second zone starts with the candidate that worked: " << ::testing::PrintToString(listener.events);

    const auto zones = zonesOf(map->getZones());
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0]->loKey, 20);
    EXPECT_EQ(zones[0]->hiKey, 40);
    EXPECT_EQ(zones[0]->rootKey, 60);
    EXPECT_FLOAT_EQ(zones[0]->tune, 2.0f + 0.5f - 1.0f);
    EXPECT_FLOAT_EQ(zones[0]->gain, 0.5f);
    EXPECT_EQ(zones[1]->rootKey, 0) << "a set flag gives root key 0";
    EXPECT_FLOAT_EQ(zones[1]->tune, 12.0f - 1.0f);
    EXPECT_EQ(map->findZone(55, 100), zones[1]);

    const std::string dump = (dir / "dump.bin").string();
    ASSERT_TRUE(map->writeDump(dump.c_str()));
    std::ifstream in(dump, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4u + 2 * 40 + zones[0]->item->getSize() + zones[1]->item->getSize());
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 2);
    for (int z = 0; z < 2; ++z)
    {
        const std::uint8_t* image = bytes.data() + 4 + 40 * z;
        EXPECT_TRUE(std::all_of(image, image + 8, [](std::uint8_t b) { return b == 0; })) << "no address in the file";
        EXPECT_TRUE(std::all_of(image + 32, image + 40, [](std::uint8_t b) { return b == 0; })) << "no address in the file";
        EXPECT_EQ(image[24], static_cast<std::uint8_t>(zones[static_cast<std::size_t>(z)]->loKey));
    }
    map->release();
}

TEST_F(SampleMapTest, HalionRecordsThatLieDropTheirZone)
{
    writeWav("a.wav");
    struct Case
    {
        const char* what;
        HalionZone zone;
    };
    HalionZone unterminated;
    unterminated.terminateSecond = false;
    HalionZone shortOld;
    shortOld.bodyCut = 2; // the semitone at P+772 lies beyond the record
    HalionZone negativeR;
    negativeR.version = 4111;
    negativeR.padBody = 0x8000; // the low 16 bits of the size read as a negative number
    HalionZone silentVel;
    silentVel.hiVel = 0;
    HalionZone silentGain;
    silentGain.level = 0.0;
    HalionZone overlong;
    overlong.path = std::string(1100, 'p') + ".wav";
    HalionZone sizeBeyondFile;
    sizeBeyondFile.sizeOverride = 0x7fffffff;
    const std::vector<Case> cases = {{"second string without NUL", unterminated}, {"field beyond the record", shortOld},
                                     {"negative R", negativeR},                   {"hiVel 0", silentVel},
                                     {"gain 0", silentGain},                      {"path above 1023 bytes", overlong},
                                     {"record size beyond the file", sizeBeyondFile}};
    HalionZone good;
    const std::string goodPath = write("good.fxp", halionFile({good}));
    SampleMapHalion control(goodPath.c_str(), nullptr, 0, cache.get());
    for (const Case& c : cases)
    {
        const Bytes bytes = halionFile({c.zone});
        SampleMapHalion map(goodPath.c_str(), bytes.data(), static_cast<std::int32_t>(bytes.size()), cache.get());
        EXPECT_FALSE(map.hasZones()) << c.what;
    }
    const Bytes ok = halionFile({good});
    SampleMapHalion map(goodPath.c_str(), ok.data(), static_cast<std::int32_t>(ok.size()), cache.get());
    EXPECT_TRUE(map.hasZones()) << "the fixture itself is valid";
    EXPECT_FALSE(control.hasZones());
    EXPECT_FALSE(control.writeDump((dir / "none.bin").c_str())) << "a map without zones writes nothing";
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bin"));

    const Bytes cut = head(ok, 1500);
    for (std::size_t n : {0u, 10u, 64u, 68u, 200u, 1000u, 1072u})
    {
        SampleMapHalion partial(goodPath.c_str(), cut.data(), static_cast<std::int32_t>(std::min(n, cut.size())), cache.get());
        EXPECT_FALSE(partial.hasZones()) << n;
    }
}
