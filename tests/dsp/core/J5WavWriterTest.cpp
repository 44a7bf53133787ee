#include "dsp/core/J5SampleConversion.h"
#include "dsp/core/J5WavWriter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Olvex::J5M;

namespace
{
std::filesystem::path scratchFolder()
{
    const char* base = std::getenv("V3_TEST_TMP");
    auto folder = std::filesystem::path(base ? base : "/tmp") / ("j5wav-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::int32_t stored24(const std::uint8_t* p)
{
    return static_cast<std::int32_t>((std::uint32_t{p[2]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 8)) >> 8;
}

/** Files whose writes fail once more than `limit` bytes went through (a full disk). */
struct FailingFile final : J5File
{
    explicit FailingFile(J5File* inner) : inner(inner) {}
    ~FailingFile() override { delete inner; }
    std::int64_t size() override { return inner->size(); }
    std::int64_t position() override { return inner->position(); }
    bool seek(std::int64_t o) override { return inner->seek(o); }
    std::int64_t read(void* b, std::int64_t n) override { return inner->read(b, n); }
    bool write(const void* d, std::int64_t n) override
    {
        written += n;
        return written <= limit && inner->write(d, n);
    }
    bool close() override { return inner->close(); }
    J5File* inner;
    std::int64_t written = 0;
    static inline std::int64_t limit = 0;
};
} // namespace

TEST(SampleConversion, IntegerToFloatTable)
{
    const std::int16_t in16[] = {-32768, 16384, 0};
    float out[6] = {9, 9, 9, 9, 9, 9};
    int16ToFloat(out, in16, 3, 2);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[1], 9.0f) << "stride 2 leaves every other float";
    addInt16ToFloat(out, in16 + 1, 1, 1);
    EXPECT_EQ(out[0], -0.5f);

    struct Case
    {
        std::uint8_t bytes[3];
        bool bigEndian;
        float expected;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0x7F}, false, 8388607.0f / 8388608.0f},
        {{0x00, 0x00, 0x80}, false, -1.0f},
        {{0x80, 0x00, 0x00}, true, -1.0f},
        {{0x00, 0x00, 0x40}, false, 0.5f},
    };
    for (const Case& c : cases)
    {
        float v = 0.0f;
        int24ToFloat(&v, c.bytes, 1, c.bigEndian);
        EXPECT_EQ(v, c.expected);
        addInt24ToFloat(&v, c.bytes, 1, c.bigEndian);
        EXPECT_EQ(v, 2.0f * c.expected);
    }
}

TEST(SampleConversion, FloatToInt24RoundsDownAndSaturates)
{
    const float in[] = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, 0.0f};
    const std::int32_t expected[] = {8388607, -8388608, 4194304, -4194305, 8388607, -8388608, 0};
    std::uint8_t out[3 * 7];
    floatToInt24(out, in, 7, false);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x7F);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(stored24(out + 3 * i), expected[i]) << "value " << in[i];

    // Dither adds the difference of two successive values in 0..1: at most one step either way.
    std::vector<float> quiet(1000, 0.25f);
    std::vector<std::uint8_t> dithered(3 * quiet.size());
    floatToInt24(dithered.data(), quiet.data(), static_cast<std::int64_t>(quiet.size()), true);
    bool varied = false;
    for (std::size_t i = 0; i < quiet.size(); ++i)
    {
        const std::int32_t v = stored24(dithered.data() + 3 * i);
        EXPECT_GE(v, 2097152 - 1);
        EXPECT_LE(v, 2097152 + 1);
        varied = varied || v != 2097152;
    }
    EXPECT_TRUE(varied);
}

TEST(SampleConversion, TinyValuesAndNoAllocation)
{
    const float withTiny[] = {0.0f, 0.5f, 1e-8f};
    EXPECT_FALSE(hasNoTinyValues(withTiny, 3));
    EXPECT_TRUE(hasNoTinyValues(withTiny, 2));
    EXPECT_TRUE(hasNoTinyValues(withTiny, 0));

    // Players convert on the audio thread.
    std::int16_t in16[64] = {};
    std::uint8_t in24[3 * 64] = {};
    float out[64];
    std::uint8_t out24[3 * 64];
    V3Test::AllocationCounter counter;
    int16ToFloat(out, in16, 64);
    int24ToFloat(out, in24, 64, false);
    addInt24ToFloat(out, in24, 64, true);
    floatToInt24(out24, out, 64, true);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(J5WavWriter, WritesTheHeaderLayout)
{
    const auto folder = scratchFolder();
    const auto path = folder / "layout.wav";
    J5WavWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), 48000, 16, 2));
    const std::int16_t frames[6] = {1, -1, 2, -2, 3, -3};
    ASSERT_TRUE(writer.writeData16(frames, 6));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing at the target before finish";
    ASSERT_TRUE(writer.finish());
    EXPECT_FALSE(writer.isOpen());

    const auto b = fileBytes(path);
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 48u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 22), 2u);
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 4u * 48000u);
    EXPECT_EQ(le16(b, 32), 4u);
    EXPECT_EQ(le16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 12u);
    EXPECT_EQ(le16(b, 44), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "temporary file left: " << entry.path();
}

TEST(J5WavWriter, Packed24WithPadAndAcidChunk)
{
    const auto path = scratchFolder() / "acid.wav";
    J5WavWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), 44100, 24, 1));
    const float values[3] = {0.5f, -0.5f, 0.0f};
    ASSERT_TRUE(writer.writeData24(values, 3));
    ASSERT_TRUE(writer.writeAcidChunk(128.0f));
    ASSERT_TRUE(writer.finish());
    const auto b = fileBytes(path);
    ASSERT_EQ(b.size(), 44u + 9u + 1u + 32u);
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 32), 3u);
    EXPECT_EQ(le32(b, 40), 9u);
    EXPECT_EQ(b[53], 0) << "pad byte after odd data";
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    const std::size_t acid = 54;
    EXPECT_EQ(std::string(b.begin() + acid, b.begin() + acid + 4), "acid");
    EXPECT_EQ(le32(b, acid + 4), 24u);
    EXPECT_EQ(le32(b, acid + 8), 5u);
    EXPECT_EQ(le16(b, acid + 24), 4u);
    EXPECT_EQ(le16(b, acid + 26), 4u);
    float tempo;
    std::memcpy(&tempo, b.data() + acid + 28, 4);
    EXPECT_EQ(tempo, 128.0f);

    J5WavWriter floats;
    ASSERT_TRUE(floats.open(path.c_str(), 44100, 32, 1));
    ASSERT_TRUE(floats.writeData32(values, 3));
    ASSERT_TRUE(floats.finish());
    EXPECT_EQ(le16(fileBytes(path), 20), 3u) << "32-bit data is IEEE float";
}

// A write that fails anywhere, header included, leaves the old file as it was and no temporary.
TEST(J5WavWriter, AFailedWriteKeepsTheOldFile)
{
    const auto folder = scratchFolder() / "failing";
    std::filesystem::create_directories(folder);
    const auto path = folder / "keep.wav";
    {
        std::ofstream old(path, std::ios::binary);
        old << "old content";
    }
    setFileFactory([](const char* p, int mode) -> J5File* {
        auto* inner = new J5File_stdio(p, mode);
        if (!inner->isOpen())
        {
            delete inner;
            return nullptr;
        }
        return new FailingFile(inner);
    });
    const std::int16_t data[4] = {1, 2, 3, 4};
    for (const std::int64_t limit : {0, 36, 44, 50, 52})
    {
        FailingFile::limit = limit;
        J5WavWriter writer;
        const bool opened = writer.open(path.c_str(), 44100, 16, 1);
        EXPECT_EQ(opened, limit >= 36) << "limit " << limit;
        if (opened)
        {
            writer.writeData16(data, 4);
            EXPECT_FALSE(writer.finish()) << "limit " << limit;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fileBytes(path).data()), fileBytes(path).size()), "old content");
    }
    setFileFactory(nullptr);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u) << "temporary files were removed";

    J5WavWriter closed;
    EXPECT_FALSE(closed.writeData16(data, 4));
    EXPECT_FALSE(closed.finish());
    EXPECT_FALSE(closed.open((folder / "no-such-folder" / "x.wav").c_str(), 44100, 16, 1));
}

// Data written in pieces before its size is known: the data size and the "fact" frame count are
// filled in by finish, giving the same bytes as a header made for the final size.
TEST(J5WavWriter, StreamedDataWithAFactChunk)
{
    const auto path = scratchFolder() / "streamed.wav";
    const J5WavFormat layout{48000, 32, 2, true};
    J5WavWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), layout));
    ASSERT_TRUE(writer.beginData());
    const float frames[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    ASSERT_TRUE(writer.writeRaw(frames, 8));
    ASSERT_TRUE(writer.writeRaw(frames + 2, 16));
    ASSERT_TRUE(writer.finish());

    const auto b = fileBytes(path);
    const std::vector<std::uint8_t> header = makeWavHeader(layout, 24);
    ASSERT_EQ(b.size(), header.size() + 24);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), b.begin()));
    EXPECT_EQ(le32(b, 16), 18u) << "the 18-byte format chunk";
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "fact");
    EXPECT_EQ(le32(b, 46), 3u) << "frames";
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::memcmp(b.data() + header.size(), frames, 24), 0);

    J5WavWriter unstarted;
    ASSERT_TRUE(unstarted.open(path.c_str(), layout));
    EXPECT_FALSE(unstarted.writeRaw(frames, 4)) << "raw bytes need a data chunk begun";
    EXPECT_FALSE(unstarted.finish());
}
