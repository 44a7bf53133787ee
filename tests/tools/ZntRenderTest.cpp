#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

using V3Test::runTool;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
const std::string content = V3Test::sourceDir() + "/content";
const std::string phrase = content + "/midi/phrase.mid";
} // namespace

namespace
{
const std::string wavetablePreset = content + "/presets/wavetable-formant.json";

/** Renders a preset with --expect-sound, from the packed default content or from the content
    root given, and checks that it played and wrote its file. */
void expectRenders(const TempFolder& tmp, const std::string& preset, const std::string& root = {})
{
    SCOPED_TRACE(preset + (root.empty() ? "" : " from " + root));
    const std::string out = tmp / (fs::path(preset).stem().string() + ".wav");
    std::vector<std::string> arguments{"--preset", preset, "--midi", phrase, "--out", out, "--expect-sound"};
    if (!root.empty())
        arguments.insert(arguments.end(), {"--content", root});
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER, arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("written to " + out), std::string::npos) << run.out;
    EXPECT_GT(fs::file_size(out), 44u);
}
} // namespace

// Shipped presets play, the wavetable one from the packed default content (its tables take a
// while to build; the soak form below renders every preset, and the wavetables from the content
// folder too). Without its wavetable the oscillator is silent, and says why: a folder without
// the table, and a container cut to its first 9 bytes.
TEST(ZntRender, RendersShippedPresetsAndNamesAMissingWavetable)
{
    TempFolder tmp;
    for (const std::string& preset : {content + "/presets/saw-lead.json", content + "/presets/fm-bell.json", wavetablePreset})
        expectRenders(tmp, preset);

    fs::create_directories(tmp.path / "empty");
    V3Test::writeFile(tmp / "cut.zntz", V3Test::readFile(V3_DATA_ZNTZ).substr(0, 9));
    for (const std::string& root : {tmp / "empty", tmp / "cut.zntz"})
    {
        SCOPED_TRACE(root);
        const auto silent = runTool(tmp, V3_TOOL_ZNTRENDER,
                                    {"--preset", wavetablePreset, "--midi", phrase, "--out", tmp / "wt.wav", "--content", root, "--expect-sound"});
        EXPECT_EQ(silent.code, 3) << silent.err;
        EXPECT_NE(silent.err.find("has no wavetable: \"wavetables/02-Formant Sweep.znts\" could not be loaded"), std::string::npos)
            << silent.err;
    }
}

// Every shipped preset plays from the packed default content, and the wavetable one from the
// content folder as well.
TEST(ZntRender, SoakRendersEveryShippedPreset)
{
    TempFolder tmp;
    int presets = 0;
    for (const auto& entry : fs::directory_iterator(content + "/presets"))
    {
        ++presets;
        expectRenders(tmp, entry.path().string());
    }
    EXPECT_GE(presets, 4);
    expectRenders(tmp, wavetablePreset, content);
}

// Whatever is wrong with an input, the renderer says what, exits non-zero, and leaves the WAV file
// that was there untouched and no fragment beside it.
TEST(ZntRender, RefusesBadInputsWithoutTouchingTheOutput)
{
    TempFolder tmp;
    const std::string saw = content + "/presets/saw-lead.json";
    V3Test::writeFile(tmp / "huge-number.json", "{\"path\":\"@ZntInstrument\",\"layers\":[],\"level\":1e400}");
    V3Test::writeFile(tmp / "cut.json", V3Test::readFile(saw).substr(0, 300));
    std::string unnamed = V3Test::readFile(saw);
    unnamed.replace(unnamed.find("\"uid\": \"FilterOsc\""), 18, "\"uid\": null");
    V3Test::writeFile(tmp / "unnamed.json", unnamed);
    std::string crowded = R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L1","oscs":[)";
    for (int n = 0; n < 2000; ++n)
        crowded += std::string(n > 0 ? "," : "") + R"({"path":"@Perihelon","uid":"o)" + std::to_string(n) + "\"}";
    V3Test::writeFile(tmp / "crowded.json", crowded + "]}]}");
    // 33 bytes: one note at 59 minutes.
    const std::string late{"MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0B\x81\xCF\xB6\0\x90\x3C\x64\0\xFF\x2F\0", 33};
    V3Test::writeFile(tmp / "late.mid", late);
    fs::create_directories(tmp.path / "folder");
    const std::string out = tmp / "out.wav";
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--preset", tmp / "folder", "--midi", phrase}, "\"" + (tmp / "folder") + "\" is a folder, not a file"},
        {{"--preset", saw, "--midi", tmp / "folder"}, "is a folder, not a file"},
        {{"--preset", tmp / "missing.json", "--midi", phrase}, "cannot read the preset"},
        {{"--preset", tmp / "huge-number.json", "--midi", phrase}, "is not valid JSON"},
        {{"--preset", tmp / "cut.json", "--midi", phrase}, "is not valid JSON"},
        {{"--preset", V3Test::sourceDir() + "/tools/zntrender/examples/unknown-oscillator.json", "--midi", phrase},
         "unknown oscillator type \"@NoSuchOsc\""},
        {{"--preset", tmp / "crowded.json", "--midi", phrase},
         "the oscillators of layer \"L1\" make, with the layer, more than 256 modules, the most one list may hold"},
        {{"--preset", tmp / "unnamed.json", "--midi", phrase},
         "an oscillator of type \"@Perihelon\" has no \"uid\" (a text naming it), so it was left out"},
        {{"--preset", saw, "--midi", V3Test::sourceDir() + "/tools/zntrender/examples/truncated.mid"}, "cannot be played"},
        {{"--preset", saw, "--midi", tmp / "late.mid"},
         "the file lasts 3540.0 s, longer than the limit of 600.0 s (--max-seconds raises it)"},
        {{"--preset", saw, "--midi", phrase, "--content", tmp / "nowhere"}, "the content root"},
        {{"--preset", saw, "--midi", phrase, "--max-seconds", "0"}, "--max-seconds needs seconds from 1 to 86400"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        V3Test::writeFile(out, "an older render");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out});
        const auto run = runTool(tmp, V3_TOOL_ZNTRENDER, arguments);
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(V3Test::readFile(out) == "an older render") << "the old output was replaced";
        EXPECT_EQ(V3Test::filesIn(tmp.path), (std::vector<std::string>{"crowded.json", "cut.json", "folder", "huge-number.json", "late.mid", "out.wav", "unnamed.json"}));
    }
}

// A note past the default limit plays once the user raises it; the audio streams to the file.
TEST(ZntRender, LongFilesPlayWhenTheLimitIsRaised)
{
    TempFolder tmp;
    const std::string late{"MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0A\xA5\xC0\0\x90\x3C\x64\0\xFF\x2F\0", 32};
    V3Test::writeFile(tmp / "late.mid", late); // a note at 10 min 40 s
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER, {"--preset", content + "/presets/saw-lead.json", "--midi", tmp / "late.mid",
                                                      "--out", tmp / "late.wav", "--max-seconds", "700", "--rate", "8000",
                                                      "--tail", "0.5", "--expect-sound"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(fs::file_size(tmp / "late.wav"), 44u + 4u * static_cast<std::uintmax_t>(std::ceil(640.5 * 8000)));
}

// Everything the renderer prints must arrive: a full standard output is a failure.
TEST(ZntRender, FullStandardOutputFails)
{
    TempFolder tmp;
    const std::string full = V3Test::fullDeviceIn(tmp);
    if (full.empty())
        GTEST_SKIP() << "no device of the test's own can be made here";
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER,
                             {"--preset", content + "/presets/saw-lead.json", "--midi", phrase, "--out", tmp / "a.wav"}, full);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot write to the standard output: No space left on device"), std::string::npos) << run.err;
    EXPECT_NE(V3Test::runTool(tmp, V3_TOOL_ZNTRENDER, {"--help"}, full).code, 0);
}
