// j5synth on the shared test phrase with each engine, and its refusals.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

const std::string j5synthTool = V3_J5SYNTH_PATH;
const std::string j5synthPhrase = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct J5SynthTool : ::testing::Test
{
    fs::path dir = fs::temp_directory_path() / ("j5synth_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    V3Test::ToolRun run(const std::string& args)
    {
        return V3Test::runCommand(V3Test::shellQuote(j5synthTool) + " " + args, (dir / "out.txt").string(), (dir / "err.txt").string());
    }
};

TEST_F(J5SynthTool, RendersThePhraseWithEachEngine)
{
    for (const char* type : {"TestSynth", "FMSynth", "VeskSynthDemo"})
    {
        const fs::path wav = dir / (std::string(type) + ".wav");
        const auto r = run(std::string(type) + " " + V3Test::shellQuote(j5synthPhrase) + " " + V3Test::shellQuote(wav.string()) +
                           " --block 256 --seed 3 --time");
        ASSERT_EQ(r.code, 0) << type << ": " << r.err;
        EXPECT_NE(r.out.find("ns per voice-sample"), std::string::npos);
        // 4.75 s of j5synthPhrase and 1 s of tail, stereo float: 44-byte header + 5.75 x 48000 x 8 bytes.
        EXPECT_EQ(fs::file_size(wav), 44u + 276000u * 8u) << type;
    }
    const auto list = run("--list");
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("TestSynth\nFMSynth\nVeskSynthDemo\n"), std::string::npos);
    EXPECT_EQ(run("--help").code, 0);
}

TEST_F(J5SynthTool, RefusesBadInputWithAClearMessage)
{
    const fs::path bad = dir / "bad.mid";
    std::ofstream(bad, std::ios::binary) << "MThd\0\0\0\6garbage";
    const std::string wav = V3Test::shellQuote((dir / "x.wav").string());
    const std::string in = V3Test::shellQuote(j5synthPhrase);
    const struct
    {
        std::string args;
        int code;
        const char* message;
    } cases[] = {
        {"TestSynth " + V3Test::shellQuote(bad.string()) + " " + wav, 1, "cannot read"},
        {"TestSynth /no/such.mid " + wav, 1, "cannot read"},
        {"NoSuchSynth " + in + " " + wav, 2, "unknown type name"},
        {"FMSynth " + in + " " + wav + " --set Nope=0.5", 2, "unknown parameter id"},
        {"FMSynth " + in + " " + wav + " --set M1Depth=2", 2, "normalised"},
        {"TestSynth " + in + " " + wav + " --data cntf=/tmp", 1, "refused data key \"cntf\""},
        {"TestSynth " + in + " " + wav + " --block 0", 2, "--block"},
        {"TestSynth " + in, 2, "expected"},
        {"TestSynth " + in + " " + wav + " --bogus", 2, "unknown option"},
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}
} // namespace

namespace
{
TEST_F(J5SynthTool, ReportsAFullStandardOutput)
{
    const auto r = V3Test::runCommand(V3Test::shellQuote(j5synthTool) + " --list", (dir / "out.txt").string(),
                                      (dir / "err.txt").string(), "/dev/full");
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
}
} // namespace
