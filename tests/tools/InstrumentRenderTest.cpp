#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

using V3Test::runTool;
using V3Test::TempFolder;
namespace fs = std::filesystem;

// The shipped phrase plays through the two test layers.
TEST(InstrumentRender, RendersTheShippedPhrase)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_INSTRUMENT_RENDER,
                             {"--midi", V3Test::sourceDir() + "/content/midi/phrase.mid", "--out", tmp / "phrase.wav", "--expect-sound"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("24 MIDI messages"), std::string::npos) << run.out;
    EXPECT_GT(fs::file_size(tmp / "phrase.wav"), 44u);
}

// Bad MIDI files are refused with the reason, and the WAV file that was there stays.
TEST(InstrumentRender, RefusesBadInputsWithoutTouchingTheOutput)
{
    TempFolder tmp;
    // A file whose only chunk is not a track: once counted as the track, it rendered silence.
    V3Test::writeFile(tmp / "foreign.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0XFIH\0\0\0\2ab", 24));
    V3Test::writeFile(tmp / "late.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0B\x81\xCF\xB6\0\x90\x3C\x64\0\xFF\x2F\0", 33));
    fs::create_directories(tmp.path / "folder");
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--midi", tmp / "foreign.mid"}, "track 1 of 1 is missing or truncated"},
        {{"--midi", tmp / "late.mid"}, "longer than the limit of 600.0 s (--max-seconds raises it)"},
        {{"--midi", V3Test::sourceDir() + "/tools/zntrender/examples/truncated.mid"}, "missing or truncated"},
        {{"--midi", tmp / "folder"}, "is a folder, not a file"},
        {{"--midi", tmp / "late.mid", "--block", "0"}, "--block needs a whole number"},
    };
    const std::string out = tmp / "out.wav";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        V3Test::writeFile(out, "an older render");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out});
        const auto run = runTool(tmp, V3_TOOL_INSTRUMENT_RENDER, arguments);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(V3Test::readFile(out), "an older render");
    }
    EXPECT_EQ(V3Test::filesIn(tmp.path), (std::vector<std::string>{"folder", "foreign.mid", "late.mid", "out.wav"}));
}
