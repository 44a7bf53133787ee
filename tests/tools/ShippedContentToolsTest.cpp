// The command-line tools on the content the product ships, and on one malformed input each:
// the shipped file works, the malformed one gets a one-line error and a failing status.
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using V3Test::runTool;
using V3Test::TempFolder;

std::string writeFile(const TempFolder& tmp, const std::string& name, const std::string& bytes)
{
    const std::string path = tmp / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case
{
    const char* tool;
    std::string program;
    std::vector<std::string> shipped;
    std::vector<std::string> malformed;
};
} // namespace

TEST(ShippedContentTools, RunOnShippedContentAndRefuseAMalformedInput)
{
    TempFolder tmp;
    const std::string content = V3Test::sourceDir() + "/content";
    const std::string truncatedJson = writeFile(tmp, "truncated.json", "{\"layers\": [ {\"path\": ");
    const std::string notMidi = writeFile(tmp, "not.mid", "MThd\0\0\0\6\0\1");
    const std::string notWav = writeFile(tmp, "not.wav", "RIFF\x10\0\0\0WAVEfmt ");
    std::vector<Case> cases;
#ifdef V3_TOOL_PRESET_ROUNDTRIP
    cases.push_back({"preset_roundtrip", V3_TOOL_PRESET_ROUNDTRIP, {content + "/presets/pad-stereo-reverb.json", "-o", tmp / "rt.json"},
                     {truncatedJson, "-o", tmp / "bad.json"}});
#endif
#ifdef V3_TOOL_INSTRUMENT_RENDER
    cases.push_back({"instrument_render", V3_TOOL_INSTRUMENT_RENDER, {"--midi", content + "/midi/chord8.mid", "--out", tmp / "chord.wav"},
                     {"--midi", notMidi, "--out", tmp / "bad.wav"}});
#endif
#ifdef V3_TOOL_FXTRACE
    cases.push_back({"fxtrace", V3_TOOL_FXTRACE, {"--effect", "@FXVU", "--in", tmp / "chord.wav", "--out", tmp / "vu.wav"},
                     {"--effect", "@FXVU", "--in", notWav, "--out", tmp / "badvu.wav"}});
#endif
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tool);
        const auto good = runTool(tmp, c.program, c.shipped);
        EXPECT_EQ(good.code, 0) << good.err;
        const auto bad = runTool(tmp, c.program, c.malformed);
        EXPECT_NE(bad.code, 0) << bad.out;
        EXPECT_FALSE(bad.err.empty());
    }
}

#ifdef V3_TOOL_SKIN_BITMAPS
// tools/skin_bitmaps: the shipped skin's bitmaps are what the tool draws, byte for byte; a folder it cannot make
// (a path under a plain file) is an error.
TEST(ShippedContentTools, SkinBitmapsRedrawTheShippedSkinAndRefuseAnUnusableFolder)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_SKIN_BITMAPS, {tmp / "skin"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* name : {"knob.png", "button.png", "strip.png", "closebutton.png"})
        EXPECT_EQ(readFile(tmp / "skin" + "/" + name), readFile(V3Test::sourceDir() + "/content/ui/" + name)) << name;
    const std::string file = writeFile(tmp, "plain", "x");
    const auto bad = runTool(tmp, V3_TOOL_SKIN_BITMAPS, {file + "/skin"});
    EXPECT_NE(bad.code, 0);
    EXPECT_FALSE(bad.err.empty());
}
#endif
