// vst2_testhost, wavetable_gen, leslie_gen and kernel_smoke on the shipped content and on bad input.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

using V3Test::runTool;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
const std::string examples = V3Test::sourceDir() + "/tools/vst2_testhost/examples";
} // namespace

TEST(Vst2TestHost, RendersTheExamplesAndRefusesBadInput)
{
    TempFolder tmp;
    const std::vector<std::string> common = {"--desc", examples + "/pluginDescription.json", "--data", tmp / "data"};
    auto with = [&common](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    const auto good = runTool(tmp, V3_TOOL_VST2_TESTHOST,
                              with({"--params", examples + "/parameters.json", "--midi", examples + "/notes.txt", "--out",
                                    tmp / "out.wav", "--chunk-out", tmp / "state.json", "--expect-sound"}));
    ASSERT_EQ(good.code, 0) << good.err;
    EXPECT_GT(fs::file_size(tmp / "out.wav"), 44u);
    EXPECT_GT(fs::file_size(tmp / "state.json"), 0u);

    fs::create_directories(tmp.path / "folder");
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {with({"--midi", examples + "/bad-notes.txt"}), "bad-notes.txt"},
        {with({"--midi", tmp / "folder"}), "is a folder, not a file"},
        {with({"--params", tmp / "folder"}), "is a folder, not a file"},
        {{"--desc", tmp / "folder", "--data", tmp / "data"}, "is a folder, not a file"},
    };
    const std::string before = V3Test::readFile(tmp / "out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", tmp / "out.wav"});
        const auto run = runTool(tmp, V3_TOOL_VST2_TESTHOST, arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(V3Test::readFile(tmp / "out.wav") == before) << "the old output was replaced";
    }
    // The chunk cannot replace a folder: an error, and the WAV file is not written either.
    const auto chunkIntoFolder = runTool(tmp, V3_TOOL_VST2_TESTHOST, with({"--out", tmp / "new.wav", "--chunk-out", tmp / "folder"}));
    EXPECT_EQ(chunkIntoFolder.code, 1);
    EXPECT_NE(chunkIntoFolder.err.find("cannot write"), std::string::npos) << chunkIntoFolder.err;
    EXPECT_EQ(V3Test::filesIn(tmp.path), (std::vector<std::string>{"data", "folder", "out.wav", "state.json"}));
}

TEST(WavetableGen, WritesTheShippedWavetablesAndRefusesAFile)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_WAVETABLE_GEN, {tmp.str()});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const auto& entry : fs::directory_iterator(V3Test::sourceDir() + "/content/wavetables"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(V3Test::readFile(tmp / entry.path().filename().string()) == V3Test::readFile(entry.path().string()));
    }
    const auto notAFolder = runTool(tmp, V3_TOOL_WAVETABLE_GEN, {tmp / "01-Saw To Square.znts"});
    EXPECT_EQ(notAFolder.code, 1);
    EXPECT_NE(notAFolder.err.find("is not a folder"), std::string::npos) << notAFolder.err;
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_WAVETABLE_GEN, {"--list"}))
        EXPECT_EQ(full->code, 1);
}

TEST(LeslieGen, WritesTheShippedImpulsesAndRefusesAFolder)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_LESLIE_GEN, {tmp / "leslie760.wav"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(V3Test::readFile(tmp / "leslie760.wav") == V3Test::readFile(V3Test::sourceDir() + "/content/tonewheels/leslie760.wav"))
        << "the shipped file is not what the rule gives";
    const auto folder = runTool(tmp, V3_TOOL_LESLIE_GEN, {tmp.str()});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("leslie_gen:"), std::string::npos) << folder.err;
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_LESLIE_GEN, {"--help"}))
        EXPECT_EQ(full->code, 1);
}

TEST(KernelSmoke, RunsOnTheShippedScaleAndRefusesAFolder)
{
    TempFolder tmp;
    const std::string scale = V3Test::sourceDir() + "/content/tunings/example.scl";
    const auto run = runTool(tmp, V3_TOOL_KERNEL_SMOKE, {"--scale", scale, "--config-dir", tmp / "config"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("kernel smoke run complete"), std::string::npos);
    const auto folder = runTool(tmp, V3_TOOL_KERNEL_SMOKE, {"--scale", tmp.str(), "--config-dir", tmp / "config"});
    EXPECT_EQ(folder.code, 1);
    EXPECT_NE(folder.err.find("cannot read scale file"), std::string::npos) << folder.err;
    const auto configIsAFile = runTool(tmp, V3_TOOL_KERNEL_SMOKE, {"--scale", scale, "--config-dir", scale});
    EXPECT_EQ(configIsAFile.code, 1);
    EXPECT_NE(configIsAFile.err.find("cannot use"), std::string::npos) << configIsAFile.err;
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_KERNEL_SMOKE, {"--scale", scale, "--config-dir", tmp / "config"}))
        EXPECT_EQ(full->code, 1);
}
