#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using RunResult = V3Test::ToolRun;

/** Runs zntjs with arguments (quoted by the caller where needed) and captures its output. */
RunResult zntjs(const V3Test::TempFolder& tmp, const std::string& arguments)
{
    return V3Test::runToolLine(tmp, V3_ZNTJS_PATH, arguments);
}

const std::string examples = V3_ZNTJS_EXAMPLES;
} // namespace

TEST(ZntJs, RunsTheExampleScriptsWithTheirFileSystemAndTimers)
{
    V3Test::TempFolder tmp;
    const RunResult run = zntjs(tmp, "--passes 10 --eval ticks " + examples + "/scripts");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "files.js: files.js,hello.js,timer.js\n"
                       "hello.js: hello 2\n"
                       "timer.js: timer started\n"
                       "= 3\n");
    EXPECT_EQ(run.err, "");
}

TEST(ZntJs, AMalformedScriptFailsAloneAndSetsTheStatus)
{
    V3Test::TempFolder tmp;
    const RunResult run = zntjs(tmp, examples + "/malformed");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "broken.js: failed\nfine.js: still runs\n");
    EXPECT_EQ(run.err.rfind("Script Error: SyntaxError", 0), 0u) << run.err;
}

TEST(ZntJs, WritesStayInsideTheFolderAndBadCommandLinesAreRefused)
{
    V3Test::TempFolder tmp;
    V3Test::writeFile(tmp / "work/copy.js",
                      "fs.save('../outside.txt', 'x'); fs.save('inside.txt', 'y'); fs.load('inside.txt')");
    const RunResult run = zntjs(tmp, tmp / "work");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "copy.js: y\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "outside.txt"));

    EXPECT_EQ(zntjs(tmp, "--help").code, 0);
    EXPECT_EQ(zntjs(tmp, "").code, 2);
    EXPECT_EQ(zntjs(tmp, tmp / "missing").code, 2);
    EXPECT_EQ(zntjs(tmp, "--passes x " + tmp / "work").code, 2);
    const RunResult bad = zntjs(tmp, "--bogus " + tmp / "work");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("bad argument"), std::string::npos);
}
