#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

using V3Test::TempFolder;

namespace
{
using RunResult = V3Test::ToolRun;

/** Runs zntdesc with arguments (paths without spaces) and captures its output. */
RunResult zntdesc(const TempFolder& tmp, const std::string& arguments)
{
    return V3Test::runToolLine(tmp, V3_ZNTDESC_PATH, arguments);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ZntDesc, DescribesTheShippedContent)
{
    TempFolder tmp;
    // The built container, its data folder, and the source folder it is packed from.
    const std::string dataFolder = std::string(V3_DATA_ZNTZ_PATH).substr(0, std::string(V3_DATA_ZNTZ_PATH).rfind('/'));
    for (const std::string& content : {std::string(V3_DATA_ZNTZ_PATH), dataFolder, std::string(V3_CONTENT_DIR)})
    {
        const auto run = zntdesc(tmp, content);
        EXPECT_EQ(run.code, 0) << content << "\n" << run.err;
        EXPECT_EQ(run.err, "") << content;
        for (const char* line : {
                 "[description]\n", "  name: \"V3SPERA\"\n", "  vendorName: \"Corvalune\"\n",
                 "  numOutputs: 2\n", "  output names: [Out1 Out2]\n", "  pluginCategory: 2\n",
                 "  tailSize: 352800\n", "  pitchBendRangeUp: 2\n", "  control rate: 128\n",
                 "  maxCrossInstancesNotesCount: 128 (default)\n", "  exclusiveLayerSolo: true (default)\n",
                 "[host]\n  count: 22\n", "  0: \"Master Level\"", "  6: \"Volume\" not-automatable\n",
                 "  21: \"Effect Mix\"", "[definition]\n  groups: 0=\"Master\" 1=\"Layer 1\" 2=\"Macros\" 3=\"Sound\"\n",
                 "      target \"Layer1\" parameter 3 [0..1] -> [0..1]\n",
                 "      masters \"masterLevel\"(0)\n", "      relation -> \"masterLevel\"(0) action 1 delay 0\n",
                 "[tempo]\n  rows: 96\n  selected: 26\n", "  0: * \"8\" value 0.125 beats 8\n",
                 "    x=0.5: \"1 1/4\"", "    x=1: \"8\" rate 0.25 Hz, time 4 s\n"})
            EXPECT_TRUE(contains(run.out, line)) << content << ": missing \"" << line << "\" in\n" << run.out;
    }
}

TEST(ZntDesc, ReportsMalformedContent)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "bad/pluginDescription.json", R"({"name":"Bad","numOutputs":4})");
    V3Test::writeFile(tmp / "bad/parameters.json",
                      R"([{"id":"a","M":["b"]},{"id":"b","M":["a"]},{"n":"Odd","id":"c","d":"x"},{"id":"d","M":["zz"]}])");
    V3Test::writeFile(tmp / "bad/tempoDivisions.json", "[[8.0,true,");
    const auto run = zntdesc(tmp, tmp / "bad");
    EXPECT_EQ(run.code, 1);
    for (const char* line : {"Error: Master loop cut between parameters: b -> a\n",
                             "Error: Error parsing parameter:Odd\n", "Error looking up parameter: zz\n",
                             "Zintra Engine: tempoDivisions.json: "})
        EXPECT_TRUE(contains(run.err, line)) << "missing \"" << line << "\" in\n" << run.err;
    // What did read is still printed, with the built-in tempo table standing in.
    EXPECT_TRUE(contains(run.out, "  numOutputs: 4\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "  count: 4\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "  rows: 96\n")) << run.out;

    const auto missing = zntdesc(tmp, tmp / "nowhere");
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(contains(missing.err, "Zintra Engine: Folder " + (tmp / "nowhere") + " is missing\n")) << missing.err;
    EXPECT_TRUE(contains(missing.out, "  name: \"\" (default)\n")) << missing.out;
}

TEST(ZntDesc, HelpAndBadCommandLines)
{
    TempFolder tmp;
    const auto help = zntdesc(tmp, "--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(contains(help.out, "Usage: zntdesc <content>")) << help.out;
    for (const char* arguments : {"", "a b", "--verbose"})
    {
        const auto run = zntdesc(tmp, arguments);
        EXPECT_EQ(run.code, 2) << arguments;
        EXPECT_TRUE(contains(run.err, "expected one content path")) << arguments;
    }
    // Output that cannot be written is a failure, not a silent success.
    if (const auto full = V3Test::runToolOnAFullDisk(tmp, V3_ZNTDESC_PATH, {V3_CONTENT_DIR}))
    {
        EXPECT_EQ(full->code, 1);
        EXPECT_TRUE(contains(full->err, "cannot write the output")) << full->err;
    }
}
} // namespace
