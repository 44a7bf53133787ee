#include "tests/support/PrivateDevices.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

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
    V3Test::writeFile(tmp / "work/copy.js", "var refused = ''; try { fs.save('../outside.txt', 'x'); } catch (e) { refused = 'refused'; }"
                                            "fs.save('inside.txt', 'y'); refused + ' ' + fs.load('inside.txt')");
    const RunResult run = zntjs(tmp, tmp / "work");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "copy.js: refused y\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "outside.txt"));

    EXPECT_EQ(zntjs(tmp, "--help").code, 0);
    EXPECT_EQ(zntjs(tmp, "").code, 2);
    EXPECT_EQ(zntjs(tmp, tmp / "missing").code, 2);
    EXPECT_EQ(zntjs(tmp, "--passes x " + tmp / "work").code, 2);
    const RunResult bad = zntjs(tmp, "--bogus " + tmp / "work");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("bad argument"), std::string::npos);
}

// Scripts that never end (a loop, an endless allocator, a wait) are stopped at the limits, each
// with a box naming it and the time it ran; the next file still runs and the status is 1.
TEST(ZntJs, ScriptsThatNeverEndAreStoppedAtTheLimits)
{
    V3Test::TempFolder tmp;
    V3Test::writeFile(tmp / "work/a-loop.js", "while (true) {}");
    V3Test::writeFile(tmp / "work/b-wait.js", "sleep(100000000)");
    V3Test::writeFile(tmp / "work/c-fine.js", "'still runs'");
    const RunResult run = V3Test::runToolWithin(tmp, 120, V3_ZNTJS_PATH, {"--time", "0.3", tmp / "work"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, "a-loop.js: failed\nb-wait.js: failed\nc-fine.js: still runs\n");
    for (const char* stop : {"Script Error: Script \"a-loop.js\" was stopped after ",
                             "Script Error: Script \"b-wait.js\" was stopped after ", "ran past its limit of 0.3 s"})
        EXPECT_NE(run.err.find(stop), std::string::npos) << stop << " in\n" << run.err;

    // The allocator, with time enough to meet its heap limit first.
    V3Test::writeFile(tmp / "alloc/allocator.js", "var a = [], s = 'x'; while (true) { s = s + s; a.push(s); }");
    const RunResult alloc = V3Test::runToolWithin(tmp, 120, V3_ZNTJS_PATH, {"--memory", "16", tmp / "alloc"});
    EXPECT_EQ(alloc.code, 1) << alloc.err;
    EXPECT_EQ(alloc.out, "allocator.js: failed\n");
    EXPECT_NE(alloc.err.find("Script Error: Script \"allocator.js\" was stopped after "), std::string::npos) << alloc.err;
    EXPECT_NE(alloc.err.find("its heap reached its limit of 16 MiB"), std::string::npos) << alloc.err;
    EXPECT_EQ(zntjs(tmp, "--time 0 " + tmp / "work").code, 2) << "a time of 0 is refused";
}

// A save that fails is an error the script sees, and the run's status says so: the file's
// parent is a file, and a link to a full device of the test's own stands for a full disk.
TEST(ZntJs, AFailedSaveIsAnErrorAndTheStatusSaysSo)
{
    V3Test::TempFolder tmp;
    V3Test::writeFile(tmp / "work/plain", "a file, not a folder");
    const bool full = V3Test::makePrivateDevice(tmp / "work/full-device", V3Test::PrivateDevice::full);
    if (full)
    {
        std::filesystem::create_symlink("full-device", tmp / "work/full.txt");
        V3Test::writeFile(tmp / "work/b-full.js", "fs.save('full.txt', 'y')");
    }
    else
        std::cout << "[ NOTE     ] a full disk not tried: " << V3Test::privateDeviceNote() << "\n";
    V3Test::writeFile(tmp / "work/a-parent.js", "fs.save('plain/x.txt', 'y')");
    V3Test::writeFile(tmp / "work/c-caught.js", "try { fs.save('plain/x.txt', 'y'); 'saved' } catch (e) { 'caught' }");
    const RunResult run = zntjs(tmp, tmp / "work");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, std::string("a-parent.js: failed\n") + (full ? "b-full.js: failed\n" : "") + "c-caught.js: caught\n");
    EXPECT_NE(run.err.find("plain/x.txt: Not a directory"), std::string::npos) << run.err;
    if (full)
    {
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / "work/full.txt"));
        EXPECT_TRUE(std::filesystem::is_character_file(tmp / "work/full-device"));
    }
}
