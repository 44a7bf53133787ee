#include "tests/support/ToolRun.h"

#include "kernel/JsonObject.h"

#include <gtest/gtest.h>

using V3Test::runTool;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
const std::string presets = V3Test::sourceDir() + "/content/presets";

picojson::value parsed(const std::string& text)
{
    picojson::value v;
    EXPECT_EQ(Tolvane::JsonText::parse(text, v), "");
    return v;
}
} // namespace

// Every shipped preset, oscillators included, is written back as it was read: once the tool
// wrote "oscs": [] for every one of them and still succeeded.
TEST(PresetRoundtrip, WritesEveryShippedPresetBackUnchanged)
{
    TempFolder tmp;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(presets))
    {
        SCOPED_TRACE(entry.path().string());
        ++count;
        const std::string out = tmp / "written.json";
        const auto run = runTool(tmp, V3_TOOL_PRESET_ROUNDTRIP, {entry.path().string(), "-o", out});
        ASSERT_EQ(run.code, 0) << run.err;
        const picojson::value input = parsed(V3Test::readFile(entry.path().string()));
        const picojson::value written = parsed(V3Test::readFile(out));
        EXPECT_EQ(written.serialize(), input.serialize());
        const auto* layers = Tolvane::Json::getAs<picojson::array>(written, "layers");
        ASSERT_TRUE(layers != nullptr && !layers->empty());
        const auto* oscs = Tolvane::Json::getAs<picojson::array>((*layers)[0], "oscs");
        ASSERT_TRUE(oscs != nullptr);
        EXPECT_EQ(oscs->size(), 1u);
        EXPECT_EQ(runTool(tmp, V3_TOOL_PRESET_ROUNDTRIP, {"--check", entry.path().string()}).code, 0);
    }
    EXPECT_GE(count, 4);
}

// --check names the first difference by its place in the state.
TEST(PresetRoundtrip, CheckPrintsTheFirstDifference)
{
    TempFolder tmp;
    std::string text = V3Test::readFile(presets + "/saw-lead.json");
    text.insert(text.find('{') + 1, "\"aNewMember\": [1, 2],");
    V3Test::writeFile(tmp / "changed.json", text);
    const auto run = runTool(tmp, V3_TOOL_PRESET_ROUNDTRIP, {"--check", tmp / "changed.json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("first difference: aNewMember: in the input ([1,2]), not written"), std::string::npos) << run.err;
}

// Bad input gives a clear error and a non-zero status, and the output file that was there stays.
TEST(PresetRoundtrip, RefusesBadInputsWithoutTouchingTheOutput)
{
    TempFolder tmp;
    std::string unknown = V3Test::readFile(presets + "/saw-lead.json");
    unknown.replace(unknown.find("\"@Perihelon\""), 12, "\"@NoSuchOsc\"");
    V3Test::writeFile(tmp / "unknown.json", unknown);
    V3Test::writeFile(tmp / "huge.json", "{\"path\":\"@ZntInstrument\",\"level\":1e400}");
    V3Test::writeFile(tmp / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
    V3Test::writeFile(tmp / "cut.json", V3Test::readFile(presets + "/saw-lead.json").substr(0, 500));
    fs::create_directories(tmp.path / "folder");
    const struct
    {
        std::string input;
        std::string message;
    } cases[] = {
        {tmp / "unknown.json", "names a module the engine does not have: oscillator \"Saws\" of unknown type \"@NoSuchOsc\" at layers[0].oscs[0]"},
        {tmp / "huge.json", "cannot be loaded: it is not valid JSON"},
        {tmp / "deep.json", "cannot be loaded: it is not valid JSON"},
        {tmp / "cut.json", "cannot be loaded: it is not valid JSON"},
        {tmp / "folder", "is a folder, not a file"},
        {tmp / "missing.json", "cannot open"},
        {V3Test::sourceDir() + "/tools/zntrender/examples/not-an-instrument.json", "was refused"},
    };
    const std::string out = tmp / "out.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        V3Test::writeFile(out, "an older state");
        const auto run = runTool(tmp, V3_TOOL_PRESET_ROUNDTRIP, {c.input, "-o", out});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 1000u);
        EXPECT_EQ(V3Test::readFile(out), "an older state");
    }
    EXPECT_EQ(V3Test::filesIn(tmp.path),
              (std::vector<std::string>{"cut.json", "deep.json", "folder", "huge.json", "out.json", "unknown.json"}));
}

// A state written to a full standard output is a failure.
TEST(PresetRoundtrip, FullStandardOutputFails)
{
    TempFolder tmp;
    const auto run = runToolOnAFullDisk(tmp, V3_TOOL_PRESET_ROUNDTRIP, {presets + "/fm-bell.json"});
    if (!run)
        GTEST_SKIP() << "no device of the test's own can be made here";
    EXPECT_EQ(run->code, 1);
    EXPECT_NE(run->err.find("cannot write to the standard output"), std::string::npos) << run->err;
}
