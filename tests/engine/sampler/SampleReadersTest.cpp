#include "engine/sampler/InMemorySampleData.h"
#include "engine/sampler/SampleFile.h"
#include "engine/sampler/SampleReaders.h"
#include "tests/engine/sampler/SamplerTestSupport.h"

#include <gtest/gtest.h>

using namespace SamplerTest;
using Znt::AutodetectSampleProvider;
using Znt::SampleCaches;
using Znt::SampleFile;

namespace
{
/** Caches of the test's own, so cases never see each other's entries. */
struct Caches
{
    Znt::SampleMetaDataRegistry metadata;
    Znt::InMemorySampleDataRegistry data;
    [[nodiscard]] SampleCaches get() { return {&metadata, &data}; }
};
} // namespace

TEST(AutodetectSampleProvider, DispatchesByExactCaseExtension)
{
    FolderPack p;
    const auto wav = WavetableAudioFile::writeWav(tone(1, 64), WavetableAudioFile::WavEncoding::pcm16);
    const auto flac = WavetableAudioFile::writeFlac(tone(1, 64), 16);
    const auto znts = WavetableAudioFile::writeZnts(tone(1, 64), WavetableAudioFile::ZntsEncoding::float32);
    struct Case
    {
        std::string path;
        const std::vector<std::uint8_t>* bytes;
        bool loads;
    };
    const Case cases[] = {
        {"a.wav", &wav, true},   {"b.WAV", &wav, true},    {"c.Wav", &wav, false},
        {"d.flac", &flac, true}, {"e.FLAC", &flac, true},  {"f.Flac", &flac, false},
        {"g.znts", &znts, false}, {"h", &wav, false},      {"dir.wav/i", &wav, false},
    };
    for (const Case& c : cases)
    {
        p.put(c.path, *c.bytes);
        Caches caches;
        std::string error;
        auto data = AutodetectSampleProvider::load(p.pack, c.path, error, caches.get());
        EXPECT_EQ(data != nullptr, c.loads) << c.path << ": " << error;
        EXPECT_EQ(error.empty(), c.loads) << c.path;
    }
}

TEST(AutodetectSampleProvider, ReadsWavAndFlacAsPlanarAndInterleaved)
{
    FolderPack p("ABCD");
    const auto source = tone(2, 300);
    p.put("s/x.wav", WavetableAudioFile::writeWav(source, WavetableAudioFile::WavEncoding::float32));
    p.put("s/x.flac", WavetableAudioFile::writeFlac(source, 24));
    for (const char* path : {"s/x.wav", "s/x.flac"})
    {
        Caches caches;
        std::string error;
        auto data = AutodetectSampleProvider::load(p.pack, path, error, caches.get());
        ASSERT_NE(data, nullptr) << path << ": " << error;
        EXPECT_EQ(data->getNumChannels(), 2);
        EXPECT_EQ(data->getNumFrames(), 300);
        EXPECT_EQ(data->getMetaData()->getPackId(), "ABCD");
        EXPECT_EQ(data->getMetaData()->getQualifiedPath(), std::string("<ABCD>:") + path);
        EXPECT_EQ(data->getMetaData()->getRootNote(), 60);
        for (int c = 0; c < 2; ++c)
            for (int i : {0, 17, 299})
                EXPECT_NEAR(data->getChannel(c)[i], source.channel(c)[i], 1e-5) << path << " c" << c << " i" << i;

        // The reader's own interface: interleaved frames, in pieces, until the end.
        auto reader = AutodetectSampleProvider::createReader(p.pack, path);
        ASSERT_TRUE(reader->open(path)) << reader->getError();
        std::vector<float> out(2 * 200);
        EXPECT_EQ(reader->read(out.data(), 200), 200);
        EXPECT_NEAR(out[2 * 17 + 1], source.channel(1)[17], 1e-5);
        EXPECT_EQ(reader->read(out.data(), 200), 100);
        EXPECT_NEAR(out[2 * 99], source.channel(0)[299], 1e-5);
        EXPECT_EQ(reader->read(out.data(), 200), 0);
    }
}

TEST(AutodetectSampleProvider, RefusesMalformedAudioWithoutHugeAllocations)
{
    const std::string wav = text(WavetableAudioFile::writeWav(tone(2, 100), WavetableAudioFile::WavEncoding::pcm16));
    const std::size_t fmt = chunkOffset(wav, "fmt ");
    const std::size_t data = chunkOffset(wav, "data");
    ASSERT_NE(fmt, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    auto patched = [&](auto edit) {
        std::string s = wav;
        edit(s);
        return s;
    };
    struct Case
    {
        const char* what;
        std::string path;
        std::string bytes;
    };
    WavetableSampleData silentFlac = tone(1, 0);
    const Case cases[] = {
        {"zero channels", "a.wav", patched([&](std::string& s) { putU16(s, fmt + 10, 0); })},
        {"65535 channels", "a.wav", patched([&](std::string& s) { putU16(s, fmt + 10, 0xffff); })},
        {"frames beyond the file", "a.wav", patched([&](std::string& s) { putU32(s, data + 4, 0x7ffffff0u); })},
        {"truncated data chunk", "a.wav", wav.substr(0, data + 8 + 20)},
        {"header only", "a.wav", wav.substr(0, 20)},
        {"not audio", "a.wav", std::string(64, 'x')},
        {"FLAC bytes behind a WAV name", "a.wav", text(WavetableAudioFile::writeFlac(tone(1, 50), 16))},
        {"0-frame FLAC", "a.flac", text(WavetableAudioFile::writeFlac(silentFlac, 16))},
        {"damaged FLAC", "a.flac", text(WavetableAudioFile::writeFlac(tone(1, 500), 16)).substr(0, 60)},
    };
    for (const Case& c : cases)
    {
        FolderPack p;
        p.put(c.path, c.bytes);
        Caches caches;
        std::string error;
        EXPECT_EQ(AutodetectSampleProvider::load(p.pack, c.path, error, caches.get()), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(caches.data.size(), 0u) << c.what;
    }

    // Within the file but beyond the limits: refused before anything is allocated for it.
    FolderPack p;
    p.put("long.wav", WavetableAudioFile::writeWav(tone(1, 5000), WavetableAudioFile::WavEncoding::pcm16));
    Znt::SampleReadLimits small;
    small.maxSamples = 4096;
    Znt::WavReader reader(p.pack, small);
    EXPECT_FALSE(reader.open("long.wav"));
    EXPECT_NE(reader.getError().find("too long"), std::string::npos) << reader.getError();
    EXPECT_EQ(reader.getNumFrames(), 0);
}

TEST(AutodetectSampleProvider, KeepsPathsInsideThePack)
{
    FolderPack p;
    p.put("samples/ok.wav", WavetableAudioFile::writeWav(tone(1, 32), WavetableAudioFile::WavEncoding::pcm16));
    // A file next to the pack's folder that a path leaving the root would reach.
    V3Test::writeFile(p.folder.path.parent_path().string() + "/x.wav",
                      text(WavetableAudioFile::writeWav(tone(1, 32), WavetableAudioFile::WavEncoding::pcm16)));
    struct Case
    {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"samples/ok.wav", true},
        {"../x.wav", false},
        {"samples/../../x.wav", false},
        {"/etc/x.wav", false},
        {p.folder.path.parent_path().string() + "/x.wav", false},
        {"<ABCD>:../x", false},
        {std::string("samples/ok.wav\0.wav", 19), false},
        {"", false},
        {"missing.wav", false},
    };
    for (const Case& c : cases)
    {
        Caches caches;
        std::string error;
        std::string path = c.path;
        std::string id;
        Znt::SamplePaths::splitPackPrefix(path, id);
        EXPECT_EQ(AutodetectSampleProvider::load(p.pack, path, error, caches.get()) != nullptr, c.accepted) << c.path;
        EXPECT_EQ(SampleFile(p.pack, path, caches.metadata).getMetaData() != nullptr, c.accepted) << c.path;
    }
    std::filesystem::remove(p.folder.path.parent_path() / "x.wav");
}

TEST(SampleCaches, OneObjectPerPathWhileHeldThenReadAgain)
{
    FolderPack p;
    p.put("a.wav", WavetableAudioFile::writeWav(tone(1, 100), WavetableAudioFile::WavEncoding::pcm16));
    Caches caches;
    std::string error;
    auto first = AutodetectSampleProvider::load(p.pack, "a.wav", error, caches.get());
    auto second = AutodetectSampleProvider::load(p.pack, "a.wav", error, caches.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(SampleFile(p.pack, "a.wav", caches.metadata).getMetaData(), first->getMetaData())
        << "the sample file and the provider share one metadata object";

    // The same path in another pack is another sample.
    FolderPack other("WXYZ");
    other.put("a.wav", WavetableAudioFile::writeWav(tone(2, 100), WavetableAudioFile::WavEncoding::pcm16));
    auto foreign = AutodetectSampleProvider::load(other.pack, "a.wav", error, caches.get());
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->getNumChannels(), 2);

    // Once every holder lets go, the file is read again (it changed meanwhile).
    p.put("a.wav", WavetableAudioFile::writeWav(tone(1, 50), WavetableAudioFile::WavEncoding::pcm16));
    EXPECT_EQ(AutodetectSampleProvider::load(p.pack, "a.wav", error, caches.get())->getNumFrames(), 100) << "still held";
    first.reset();
    second.reset();
    auto again = AutodetectSampleProvider::load(p.pack, "a.wav", error, caches.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getNumFrames(), 50);

    // A failed load leaves what is loaded in place.
    p.put("a.wav", std::string("broken"));
    EXPECT_EQ(AutodetectSampleProvider::load(p.pack, "a.wav", error, caches.get()), again);
    EXPECT_EQ(again->getNumFrames(), 50);
}

TEST(SampleFile, ReadsMetadataOfZntsWavAndFlac)
{
    FolderPack p("PACK");
    p.put("w/t.znts", WavetableAudioFile::writeZnts(tone(1, 256, 48, "samples/orig.wav"), WavetableAudioFile::ZntsEncoding::pcm16));
    p.put("w/bad.znts", WavetableAudioFile::writeZnts(tone(1, 256, 48, "../../etc/passwd"), WavetableAudioFile::ZntsEncoding::pcm16));
    p.put("w/s.flac", WavetableAudioFile::writeFlac(tone(2, 128), 16));
    Znt::SampleMetaDataRegistry registry;
    struct Case
    {
        std::string path;
        int channels;
        int frames;
        int rootNote;
        std::string recordedPath;
    };
    const Case cases[] = {
        {"w/t.znts", 1, 256, 48, "samples/orig.wav"},
        {"w/bad.znts", 1, 256, 48, ""},
        {"w/s.flac", 2, 128, 60, ""},
    };
    for (const Case& c : cases)
    {
        SampleFile file(p.pack, c.path, registry);
        const auto& m = file.getMetaData();
        ASSERT_NE(m, nullptr) << c.path << ": " << file.getError();
        EXPECT_EQ(m->getNumChannels(), c.channels) << c.path;
        EXPECT_EQ(m->getNumFrames(), c.frames) << c.path;
        EXPECT_EQ(m->getRootNote(), c.rootNote) << c.path;
        EXPECT_EQ(m->getRecordedPath(), c.recordedPath) << c.path;
        EXPECT_EQ(m->getPackId(), "PACK");
        EXPECT_FALSE(m->isChanged());
        EXPECT_EQ(SampleFile(p.pack, c.path, registry).getMetaData(), m) << "registered once";
    }
    for (const char* refused : {"", "w/none.znts", "w/t.txt"})
    {
        SampleFile file(p.pack, refused, registry);
        EXPECT_EQ(file.getMetaData(), nullptr) << refused;
        EXPECT_FALSE(file.getError().empty()) << refused;
    }
}

TEST(SampleMetaData, RegisteredObjectsStayAsTheyWere)
{
    const auto m = Znt::SampleMetaData::create(2, 1000, 60, "", "", "a.wav");
    ASSERT_NE(m, nullptr);
    const auto copy = m->withRootNote(24);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getRootNote(), 24);
    EXPECT_TRUE(copy->isChanged());
    EXPECT_EQ(m->getRootNote(), 60) << "another user's root note leaves the shared object alone";
    EXPECT_FALSE(m->isChanged());
    EXPECT_EQ(m->withRootNote(128), nullptr);

    struct Case
    {
        int channels;
        std::int64_t frames;
        int root;
        bool valid;
    };
    const Case cases[] = {{0, 10, 60, false},  {-1, 10, 60, false},         {9, 10, 60, false},
                          {1, 0, 60, false},   {1, std::int64_t{1} << 31, 60, false}, {1, -5, 60, false},
                          {1, 10, 128, false}, {8, 0x7fffffff, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Znt::SampleMetaData::create(c.channels, c.frames, c.root, "", "", "x") != nullptr, c.valid)
            << c.channels << " " << c.frames << " " << c.root;
}

TEST(InMemorySampleData, CreatedFromMetadataLoadsAtOnce)
{
    FolderPack p("ABCD");
    p.put("t.znts", WavetableAudioFile::writeZnts(tone(1, 256, 36), WavetableAudioFile::ZntsEncoding::float32));
    Znt::SampleMetaDataRegistry registry;
    const auto m = SampleFile(p.pack, "t.znts", registry).getMetaData();
    ASSERT_NE(m, nullptr);
    std::string error;
    auto data = Znt::InMemorySampleData::create(m, *p.pack.fileSystem, 0, nullptr, &error);
    ASSERT_NE(data, nullptr) << error;
    EXPECT_EQ(data->getMetaData(), m);
    EXPECT_NEAR(data->getChannel(0)[10], tone(1, 256).channel(0)[10], 1e-6);
    EXPECT_EQ(Znt::InMemorySampleData::create(m, *p.pack.fileSystem, 0, nullptr), data) << "cached by qualified path";

    // The file changed under its metadata: refused, not read past.
    const auto stale = Znt::SampleMetaData::create(1, 512, 36, "", "ABCD", "t.znts");
    EXPECT_EQ(Znt::InMemorySampleData::create(stale, *p.pack.fileSystem, 0, nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}
