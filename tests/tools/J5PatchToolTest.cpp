#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef V3_TOOL_J5PATCH

using V3Test::runTool;
using V3Test::sourceDir;
using V3Test::TempFolder;

namespace
{
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/** Largest magnitude of a float WAV's data chunk; -1 when there is none. */
double wavPeak(const std::string& bytes)
{
    const std::size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size())
        return -1.0;
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    double peak = 0.0;
    for (std::size_t i = at + 8; i + 4 <= bytes.size() && i < at + 8 + size; i += 4)
    {
        float v;
        std::memcpy(&v, bytes.data() + i, 4);
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    return peak;
}
} // namespace

TEST(J5PatchTool, PlaysTheExampleAndSavesItsTextBack)
{
    TempFolder tmp;
    const std::string example = sourceDir() + "/tools/j5patch/examples/example.xml";
    const std::string wav = tmp / "out.wav", saved = tmp / "saved.xml";
    const auto run = runTool(tmp, V3_TOOL_J5PATCH, {example, sourceDir() + "/content/midi/phrase.mid", wav, "--save", saved});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readFile(saved), readFile(example)) << "saving must reproduce the example's text";
    const double peak = wavPeak(readFile(wav));
    EXPECT_GT(peak, 0.01) << "the unmuted synth part sounds";
    EXPECT_LT(peak, 4.0);
}

TEST(J5PatchTool, RefusesMalformedStatesAndArguments)
{
    TempFolder tmp;
    const std::string wav = tmp / "out.wav";
    const std::string midi = sourceDir() + "/content/midi/phrase.mid";
    const auto bad = runTool(tmp, V3_TOOL_J5PATCH, {sourceDir() + "/tools/j5patch/examples/malformed.xml", midi, wav});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("not a readable J5Patch state"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(wav)) << "nothing is written for a refused state";
    EXPECT_EQ(runTool(tmp, V3_TOOL_J5PATCH, {tmp / "missing.xml", midi, wav}).code, 1);
    EXPECT_EQ(runTool(tmp, V3_TOOL_J5PATCH, {"only-one-argument"}).code, 2);
    EXPECT_EQ(runTool(tmp, V3_TOOL_J5PATCH, {"--block", "0", "a", "b", "c"}).code, 2);
    EXPECT_EQ(runTool(tmp, V3_TOOL_J5PATCH, {"--help"}).code, 0);
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_J5PATCH, {"--help"}))
        EXPECT_EQ(full->code, 1);
}

#endif
