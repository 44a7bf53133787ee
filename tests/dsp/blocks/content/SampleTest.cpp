#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/blocks/content/Sample.h"

#include "SampleFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
constexpr auto pita = static_cast<std::int32_t>(fourCC("PitA"));

void fillFloats(Sample& s, int channels, int frames, float rate, float value)
{
    const std::int64_t values = std::int64_t{channels} * frames;
    auto* block = new std::uint8_t[static_cast<std::size_t>(values) * 4];
    auto* f = reinterpret_cast<float*>(block);
    for (std::int64_t i = 0; i < values; ++i)
        f[i] = value;
    s.setFrames(block, static_cast<std::int32_t>(values * 4), 32, frames, channels);
    s.sampleRate = rate;
}

std::filesystem::path scratch(const char* name)
{
    const char* base = std::getenv("V3_TEST_TMP");
    auto folder = std::filesystem::path(base ? base : "/tmp") / ("j5sample-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
}

Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(Sample, DescribeAndZone)
{
    Sample fresh("a.wav");
    EXPECT_EQ(fresh.describe(), "0 bit, 0 channel, 44100 Hz, 0.0 sec (0 frames)");
    EXPECT_EQ(fresh.isSample, 1);
    EXPECT_EQ(fresh.findZone(0, 0), fresh.findZone(127, 127));
    EXPECT_EQ(fresh.findZone(64, 1)->item, &fresh);
    EXPECT_EQ(fresh.findZone(64, 1)->hiKey, 127);

    Sample s("b.wav");
    s.setFrames(new std::uint8_t[4], 4, 16, 441000, 2);
    s.bitDepth = 16;
    s.tempo = 120.0f;
    EXPECT_EQ(s.describe(), "16 bit, 2 channel, 44100 Hz, 10.0 sec (441000 frames), 120.0 bpm");
}

TEST(Sample, AddChunkKeepsTheFirstTrackAndTheKnownTempo)
{
    Sample s("c.wav");
    s.frames = 300; // 3 entries
    float first[6] = {10, 1, 11, 1, 12, 1};
    float second[6] = {50, 1, 50, 1, 50, 1};
    s.addChunk(pita, 24, first, false);
    s.addChunk(pita, 24, second, false);
    auto* track = static_cast<PitchAnalysis*>(s.findMetadata(pita));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getEntries()[0].period, 10.0f) << "a second PitA is ignored";
    EXPECT_EQ(track->next, nullptr);
    s.addChunk(pita, 16, second, false); // wrong size, and one is there anyway
    EXPECT_EQ(s.findMetadata(pita), track);

    Sample t("d.wav");
    t.frames = 300;
    t.addChunk(pita, 20, second, false);
    EXPECT_EQ(t.findMetadata(pita), nullptr) << "an invalid track is not attached";

    const float beta = 98.5f;
    s.addChunk(static_cast<std::int32_t>(fourCC("B3ta")), 4, &beta, false);
    EXPECT_EQ(s.tempo, 98.5f);
    const float other = 140.0f;
    s.addChunk(static_cast<std::int32_t>(fourCC("B3ta")), 4, &other, false);
    EXPECT_EQ(s.tempo, 98.5f) << "B3ta does not overwrite a known tempo";

    const ReadResult acid = readSample(wav({{"fmt ", fmtChunk(1, 1, 44100, 16)}, {"data", pcm16(4)}, {"acid", acidChunk(4, 120.0f)}}));
    acid.sample->addChunk(static_cast<std::int32_t>(fourCC("B3ta")), 4, &other, false);
    EXPECT_EQ(acid.sample->tempo, 120.0f) << "nor the tempo of an acid chunk";
    Sample u("e.wav");
    u.addChunk(static_cast<std::int32_t>(fourCC("B3ta")), 3, &other, false);
    EXPECT_EQ(u.tempo, 0.0f) << "a payload under 4 bytes is not read";
}

TEST(Sample, Conversions)
{
    Sample s("f.wav");
    fillFloats(s, 1, 100, 44100.0f, 0.5f);
    s.resample(22050.0f);
    EXPECT_EQ(s.frames, 51);
    EXPECT_EQ(s.sampleRate, 22050.0f);
    EXPECT_EQ(floatData(s)[10], 0.5f);
    EXPECT_EQ(floatData(s)[50], 0.0f) << "beyond the end counts as 0";

    Sample stereo("g.wav");
    fillFloats(stereo, 2, 441000, 44100.0f, 1.0f);
    stereo.truncateWithFade(2.0f, 0.5f);
    EXPECT_EQ(stereo.frames, 88201);
    EXPECT_EQ(floatData(stereo)[2 * 60000], 1.0f);
    EXPECT_EQ(floatData(stereo)[2 * 60000 + 1], 1.0f);
    EXPECT_LT(floatData(stereo)[2 * 88200], 1e-3f);
    EXPECT_LT(floatData(stereo)[2 * 88200 + 1], 1e-3f);
    EXPECT_TRUE(stereo.toMono());
    EXPECT_EQ(stereo.channels, 1);
    EXPECT_EQ(floatData(stereo)[60000], 1.0f);

    Sample three("h.wav");
    fillFloats(three, 3, 4, 44100.0f, 0.0f);
    EXPECT_FALSE(three.toMono());

    const ReadResult r16 = readSample(wav({{"fmt ", fmtChunk(1, 2, 44100, 16)}, {"data", pcm16(4)}}));
    ASSERT_TRUE(r16.ok);
    const std::int16_t first = int16Data(*r16.sample)[0];
    r16.sample->convertToFloat();
    EXPECT_EQ(r16.sample->format, 32);
    EXPECT_EQ(floatData(*r16.sample)[0], static_cast<float>(first) / 32768.0f);
}

TEST(Sample, WrittenAsWavAndReadBack)
{
    const auto path16 = scratch("s16.wav");
    const ReadResult r16 = readSample(wav({{"fmt ", fmtChunk(1, 2, 48000, 16)}, {"data", pcm16(6)}}));
    ASSERT_TRUE(r16.ok);
    ASSERT_TRUE(writeSampleAsWav(*r16.sample, path16.c_str(), true, false));
    EXPECT_STREQ(r16.sample->getPath(), path16.c_str());
    const Bytes written = fileBytes(path16);
    ASSERT_EQ(written.size(), 56u);
    EXPECT_EQ(written, wav({{"fmt ", fmtChunk(1, 2, 48000, 16)}, {"data", pcm16(6)}})) << "the 16-bit file comes back byte for byte";

    // Floats as 24-bit integers: format 1, 24 bits, a pad byte after odd data.
    Sample f("float.wav");
    fillFloats(f, 1, 3, 44100.0f, 0.5f);
    f.sliceCount = 1;
    f.slices = std::make_unique<Sample::Slice[]>(2);
    f.tempo = 100.0f;
    const auto path24 = scratch("s24.wav");
    ASSERT_TRUE(writeSampleAsWav(f, path24.c_str(), false, true));
    EXPECT_STREQ(f.getPath(), "float.wav");
    const Bytes b = fileBytes(path24);
    ASSERT_EQ(b.size(), 44u + 10u + 32u);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(b[34], 24);
    EXPECT_EQ(b[32], 3);
    const ReadResult back = readSample(b);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_NEAR(floatData(*back.sample)[1], 0.5f, 2.0f / 8388608.0f);
    EXPECT_EQ(back.sample->tempo, 100.0f) << "the acid chunk carries the tempo";

    const auto pathF = scratch("sf.wav");
    ASSERT_TRUE(writeSampleAsWav(f, pathF.c_str(), false, false));
    const ReadResult backFloat = readSample(fileBytes(pathF));
    ASSERT_TRUE(backFloat.ok);
    EXPECT_EQ(floatData(*backFloat.sample)[2], 0.5f);

    Sample empty("none.wav");
    EXPECT_FALSE(writeSampleAsWav(empty, scratch("none.wav").c_str(), false, false));
    EXPECT_FALSE(std::filesystem::exists(scratch("none.wav")));
}

namespace
{
/** A file that accepts `budget` bytes in all and then fails (a full disk). */
struct ShortFile final : J5File
{
    explicit ShortFile(J5File* inner) : inner(inner) {}
    ~ShortFile() override { delete inner; }
    std::int64_t size() override { return inner->size(); }
    std::int64_t position() override { return inner->position(); }
    bool seek(std::int64_t o) override { return inner->seek(o); }
    std::int64_t read(void* b, std::int64_t n) override { return inner->read(b, n); }
    bool write(const void* d, std::int64_t n) override { return (budget -= n) >= 0 && inner->write(d, n); }
    bool close() override { return inner->close(); }
    J5File* inner;
    static inline std::int64_t budget = 0;
};
} // namespace

// A sample is written whole or not at all: a failed write anywhere leaves the old file.
TEST(Sample, AFailedWavWriteKeepsTheOldFile)
{
    const auto path = scratch("kept.wav");
    {
        std::ofstream old(path, std::ios::binary);
        old << "previous";
    }
    const ReadResult r16 = readSample(wav({{"fmt ", fmtChunk(1, 2, 48000, 16)}, {"data", pcm16(600)}}));
    ASSERT_TRUE(r16.ok);
    setFileFactory([](const char* p, int mode) -> J5File* {
        auto* inner = new J5File_stdio(p, mode);
        if (!inner->isOpen())
        {
            delete inner;
            return nullptr;
        }
        return new ShortFile(inner);
    });
    for (const std::int64_t budget : {10, 40, 600})
    {
        ShortFile::budget = budget;
        EXPECT_FALSE(writeSampleAsWav(*r16.sample, path.c_str(), false, false)) << "budget " << budget;
        const Bytes kept = fileBytes(path);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous") << "budget " << budget;
    }
    setFileFactory(nullptr);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        files += entry.path().filename().string().rfind("kept.wav", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 1) << "no temporary file is left";
}
