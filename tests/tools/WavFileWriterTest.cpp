#include "tools/zntrender/WavFileWriter.h"

#include "platform/base/AtomicFile.h"
#include "tests/engine/content/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using ZntRender::WavFormat;
using ZntRender::WavStreamWriter;
using V3Test::TempFolder;

namespace
{
std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

/** Test hook off again whatever the test does. */
struct FullDiskAfter
{
    explicit FullDiskAfter(long long bytes) { Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(bytes); }
    ~FullDiskAfter() { Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(-1); }
};
} // namespace

// Blocks written one after another make the same file as one call with all the audio, and the
// header's sizes are those of the whole file.
TEST(WavFileWriter, StreamedBlocksMakeOneCompleteFile)
{
    TempFolder tmp;
    std::vector<float> left(1000), right(1000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(i) / 1000.0f;
        right[i] = -left[i];
    }
    for (const WavFormat format : {WavFormat::pcm16, WavFormat::float32})
    {
        SCOPED_TRACE(format == WavFormat::pcm16 ? "pcm16" : "float");
        std::string error;
        ASSERT_TRUE(ZntRender::writeStereoWav(tmp / "whole.wav", left, right, 48000, format, error)) << error;
        WavStreamWriter writer(tmp / "blocks.wav", 48000, format);
        ASSERT_TRUE(writer.isOpen()) << writer.error();
        for (std::size_t start = 0; start < left.size(); start += 300)
            ASSERT_TRUE(writer.write(left.data() + start, right.data() + start, std::min<std::size_t>(300, left.size() - start)));
        ASSERT_TRUE(writer.finish()) << writer.error();
        const std::string bytes = V3Test::readFile(tmp / "blocks.wav");
        EXPECT_EQ(bytes, V3Test::readFile(tmp / "whole.wav"));
        const std::size_t sampleBytes = format == WavFormat::pcm16 ? 2 : 4;
        EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(u32At(bytes, bytes.size() - 1000 * 2 * sampleBytes - 4), 1000 * 2 * sampleBytes);
    }
}

// A full disk, or a render stopped part way, leaves the older file as it was and no fragment.
TEST(WavFileWriter, FailedWriteLeavesTheOldFile)
{
    TempFolder tmp;
    const std::string path = tmp / "out.wav";
    V3Test::writeFile(path, "an older render");
    std::vector<float> audio(4096, 0.25f);
    {
        FullDiskAfter full(4096);
        WavStreamWriter writer(path, 44100, WavFormat::float32);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_FALSE(writer.write(audio.data(), audio.data(), audio.size()));
        EXPECT_FALSE(writer.finish());
        EXPECT_NE(writer.error().find("No space left on device"), std::string::npos) << writer.error();
        std::string error;
        EXPECT_FALSE(ZntRender::writeStereoWav(path, audio, audio, 44100, WavFormat::pcm16, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    {
        WavStreamWriter abandoned(path, 44100, WavFormat::pcm16);
        EXPECT_TRUE(abandoned.write(audio.data(), audio.data(), audio.size()));
    }
    EXPECT_EQ(V3Test::readFile(path), "an older render");
    EXPECT_EQ(V3Test::filesBelow(tmp.path), std::vector<std::string>{"out.wav"});

    WavStreamWriter intoFolder(tmp.str(), 44100, WavFormat::pcm16);
    EXPECT_FALSE(intoFolder.isOpen());
    EXPECT_FALSE(intoFolder.finish());
}
