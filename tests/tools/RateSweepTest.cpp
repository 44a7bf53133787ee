#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>

#if defined(V3_TOOL_RATE_SWEEP) && defined(V3_TOOL_ZNTRENDER)

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
/** Renders a shipped preset with the shipped phrase at rate, one second of tail. */
std::string render(const TempFolder& tmp, const std::string& preset, int rate)
{
    const std::string out = tmp / (preset + "-" + std::to_string(rate) + ".wav");
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER,
                             {"--preset", V3Test::sourceDir() + "/content/presets/" + preset + ".json", "--midi",
                              V3Test::sourceDir() + "/content/midi/phrase.mid", "--content", V3_DATA_ZNTZ, "--rate", std::to_string(rate),
                              "--tail", "1", "--format", "float", "--out", out});
    EXPECT_EQ(run.code, 0) << run.err;
    return out;
}
} // namespace

// The comparison holds a preset to itself across rates and tells two sounds apart: the saw lead
// at 48 kHz passes against 44.1 kHz, the pluck against the saw lead fails on its loudness and
// envelope, and the verdict names the checks that failed.
TEST(RateSweep, PassesTheSameSoundAndNamesWhatDiffers)
{
    TempFolder tmp;
    const std::string lead = render(tmp, "saw-lead", 44100);
    const auto same = runTool(tmp, V3_TOOL_RATE_SWEEP, {"--reference", lead, "--render", render(tmp, "saw-lead", 48000), "--tail", "1"});
    ASSERT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out.rfind("ok loud=", 0), 0u) << same.out;
    EXPECT_NE(same.out.find(" nonfinite=0"), std::string::npos) << same.out;

    const auto other = runTool(tmp, V3_TOOL_RATE_SWEEP, {"--reference", lead, "--render", render(tmp, "pluck-envelope", 44100), "--tail", "1"});
    ASSERT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(other.out.rfind("differs ", 0), 0u) << other.out;
    const std::string failed = other.out.substr(other.out.find('|'));
    EXPECT_NE(failed.find(" loud"), std::string::npos) << other.out;
    EXPECT_NE(failed.find(" rel20"), std::string::npos) << other.out;
}

TEST(RateSweep, RefusesBadInput)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "not.wav", "RIFF0000WAVEjunk");
    for (const auto& arguments : {std::vector<std::string>{"--reference", tmp / "not.wav", "--render", tmp / "not.wav", "--tail", "1"},
                                  std::vector<std::string>{"--reference", tmp / "missing.wav", "--render", tmp / "missing.wav", "--tail", "1"},
                                  std::vector<std::string>{"--reference", "a.wav", "--render", "b.wav", "--tail", "-1"},
                                  std::vector<std::string>{"--reference", "a.wav"}})
    {
        const auto run = runTool(tmp, V3_TOOL_RATE_SWEEP, arguments);
        EXPECT_EQ(run.code, 1) << arguments[1];
        EXPECT_NE(run.err.find("rate_sweep: "), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

#endif
