// The project's WAV writers share one RIFF and format-chunk layout (the DSP library's
// J5WavWriter). Each caller's file for a fixed input is compared with the bytes it wrote before
// the move onto it (their FNV-1a hashes, taken then), so the move changed no output byte.

#include "tests/support/ToolRun.h"
#include "tools/zntrender/WavFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using V3Test::TempFolder;

namespace
{
std::uint64_t fnv1a(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes)
        h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    return h;
}

std::string hex(std::uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::vector<float> signal(int frames, float phase)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] = 0.8f * std::sin(0.05f * static_cast<float>(i) + phase);
    x[3] = 1.5f;                   // clipped in 16-bit files
    x[4] = std::nanf("");          // written as 0
    return x;
}

/** A 16-bit stereo input file, written byte by byte (independent of any writer under test). */
std::string inputWav(int frames)
{
    std::string b = "RIFF";
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(36 + 4 * static_cast<std::uint32_t>(frames), 4);
    b += "WAVEfmt ";
    put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
    b += "data";
    put(4 * static_cast<std::uint32_t>(frames), 4);
    for (int i = 0; i < frames; ++i)
    {
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(0.03 * i))), 2);
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(0.07 * i))), 2);
    }
    return b;
}
} // namespace

TEST(WavWriters, RendererFilesKeepTheirBytes)
{
    TempFolder tmp;
    const auto left = signal(700, 0.0f), right = signal(700, 1.0f);
    struct Case
    {
        ZntRender::WavFormat format;
        std::uint64_t expected;
    };
    for (const Case c : {Case{ZntRender::WavFormat::pcm16, 0x8258db30af5ba781ull}, Case{ZntRender::WavFormat::float32, 0x494761bb36d40dc8ull}})
    {
        std::string error;
        ASSERT_TRUE(ZntRender::writeStereoWav(tmp / "whole.wav", left, right, 48000, c.format, error)) << error;
        EXPECT_EQ(hex(fnv1a(V3Test::readFile(tmp / "whole.wav"))), hex(c.expected));
        ZntRender::WavStreamWriter stream(tmp / "stream.wav", 48000, c.format);
        ASSERT_TRUE(stream.write(left.data(), right.data(), 300));
        ASSERT_TRUE(stream.write(left.data() + 300, right.data() + 300, 400));
        ASSERT_TRUE(stream.finish()) << stream.error();
        EXPECT_EQ(hex(fnv1a(V3Test::readFile(tmp / "stream.wav"))), hex(c.expected));
    }
}

#ifdef V3_J5RUN_PATH
TEST(WavWriters, J5RunFilesKeepTheirBytes)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "in.wav", inputWav(2000));
    const auto processed = V3Test::runTool(tmp, V3_J5RUN_PATH, {"test", tmp / "in.wav", tmp / "out.wav", "Gain=-6"});
    ASSERT_EQ(processed.code, 0) << processed.err;
    EXPECT_EQ(hex(fnv1a(V3Test::readFile(tmp / "out.wav"))), hex(0xd01191eefb10b330ull));
    const auto impulse = V3Test::runTool(tmp, V3_J5RUN_PATH, {"surround", "--ir", tmp / "ir.wav", "--rate", "32000", "--seconds", "0.1"});
    ASSERT_EQ(impulse.code, 0) << impulse.err;
    EXPECT_EQ(hex(fnv1a(V3Test::readFile(tmp / "ir.wav"))), hex(0x0636445a0d1018f5ull));
    EXPECT_EQ(V3Test::filesIn(tmp.path), (std::vector<std::string>{"in.wav", "ir.wav", "out.wav"}));
}
#endif

#ifdef V3_TOOL_VST2_TESTHOST
TEST(WavWriters, TestHostFilesKeepTheirBytes)
{
    TempFolder tmp;
    const std::string examples = V3Test::sourceDir() + "/tools/vst2_testhost/examples";
    const struct
    {
        const char* bits;
        std::uint64_t expected;
    } cases[] = {{"16", 0xd7dd8667138a7548ull}, {"32", 0x08fc8d9a1359c674ull}};
    for (const auto& [bits, expected] : cases)
    {
        const auto run = V3Test::runTool(tmp, V3_TOOL_VST2_TESTHOST,
                                         {"--desc", examples + "/pluginDescription.json", "--data", tmp / "data", "--params",
                                          examples + "/parameters.json", "--midi", examples + "/notes.txt", "--out", tmp / "out.wav", "--bits", bits});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(hex(fnv1a(V3Test::readFile(tmp / "out.wav"))), hex(expected)) << bits << " bits";
    }
}
#endif
