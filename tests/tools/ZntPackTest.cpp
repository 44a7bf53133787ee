#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

using namespace Znt;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
using RunResult = V3Test::ToolRun;

/** Runs the packer with arguments (paths without spaces) and captures its output. */
RunResult zntpack(const TempFolder& tmp, const std::string& arguments)
{
    return V3Test::runToolLine(tmp, V3_ZNTPACK_PATH, arguments);
}

/** A small content folder like the project's own. */
void makeContent(const TempFolder& tmp)
{
    V3Test::writeFile(tmp / "src/pluginDescription.json", "{\"name\":\"V3SPERA\"}");
    V3Test::writeFile(tmp / "src/presets/a.zntp", "preset");
    V3Test::writeFile(tmp / "src/samples/deep/all.bin", V3Test::allByteValues(1000));
    V3Test::writeFile(tmp / "src/CMakeLists.txt", "# build file");
    V3Test::writeFile(tmp / "src/.hidden/x", "hidden");
}
} // namespace

TEST(ZntPack, HelpAndBadCommandLines)
{
    TempFolder tmp;
    makeContent(tmp);
    V3Test::writeFile(tmp / "notes.txt", "not a container");
    const struct
    {
        std::string arguments;
        int code;
        std::string message; // in stdout for success, stderr otherwise
    } cases[] = {
        {"--help", 0, "Usage: zntpack <command>"},
        {"-h", 0, "copy <source> <destination>"},
        {"", 2, "no command given"},
        {"frob", 2, "unknown command \"frob\""},
        {"pack " + (tmp / "src"), 2, "pack needs <folder> <container>"},
        {"pack " + (tmp / "src") + " " + (tmp / "o.zntz") + " --scramble rot13", 2, "unknown scramble mode \"rot13\""},
        {"pack " + (tmp / "src") + " " + (tmp / "o.zntz") + " --scramble-ext json", 2, "EXT=MODE"},
        {"list --exclude", 2, "option --exclude needs a value"},
        {"list " + (tmp / "missing"), 1, "does not exist"},
        {"list " + (tmp / "notes.txt"), 1, "is not a container"},
        {"pack " + (tmp / "notes.txt") + " " + (tmp / "o.zntz"), 1, "is not a folder"},
        {"pack " + (tmp / "src") + " " + (tmp / "no/such/dir/o.zntz"), 1, "cannot create"},
        {"cat " + (tmp / "src") + " missing.json", 1, "is not a file of"},
        {"copy " + (tmp / "src") + " " + (tmp / "src"), 1, "the same"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const RunResult run = zntpack(tmp, c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE((c.code == 0 ? run.out : run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
    EXPECT_FALSE(fs::exists(tmp.path / "o.zntz"));
    EXPECT_FALSE(fs::exists(tmp.path / "o.zntz.part"));
}

TEST(ZntPack, PacksAFolderWithPerFileScrambles)
{
    TempFolder tmp;
    makeContent(tmp);
    const std::string container = tmp / "data.zntz";
    V3Test::writeFile(container, "an older file, replaced");
    const RunResult run = zntpack(tmp, "pack " + (tmp / "src") + " " + container +
                                     " --scramble permute --scramble-ext zntp=xor --scramble-ext bin=none"
                                     " --exclude CMakeLists.txt");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "packed 3 files into " + container + "\n");
    EXPECT_FALSE(fs::exists(container + ".part"));

    VirtualFileSystem packed(container);
    const struct
    {
        const char* name;
        std::uint8_t flags;
        std::string content;
    } expected[] = {{"pluginDescription.json", 2, "{\"name\":\"V3SPERA\"}"},
                    {"presets/a.zntp", 1, "preset"},
                    {"samples/deep/all.bin", 0, V3Test::allByteValues(1000)}};
    ASSERT_EQ(packed.entryCount(), 3u);
    for (const auto& e : expected)
    {
        VirtualFileSystem::EntryInfo info;
        ASSERT_TRUE(packed.getEntryInfo(e.name, info)) << e.name;
        EXPECT_EQ(info.flags, e.flags) << e.name;
        EXPECT_EQ(packed.readWholeFile(e.name, false), e.content) << e.name;
    }

    const RunResult listed = zntpack(tmp, "list " + container);
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "pluginDescription.json\t18\tpermute\npresets/a.zntp\t6\txor\n"
                          "samples/deep/all.bin\t1000\tnone\n");
    const RunResult printed = zntpack(tmp, "cat " + container + " 'samples\\deep\\all.bin'");
    ASSERT_EQ(printed.code, 0) << printed.err;
    EXPECT_EQ(printed.out, V3Test::allByteValues(1000));
}

TEST(ZntPack, CopiesBetweenEveryKind)
{
    TempFolder tmp;
    makeContent(tmp);
    const std::vector<std::string> files = {"pluginDescription.json", "presets/a.zntp", "samples/deep/all.bin"};
    // folder -> container -> zip -> folder -> container
    const std::string steps[][2] = {{tmp / "src", tmp / "a.zntz"},
                                    {tmp / "a.zntz", tmp / "b.zip"},
                                    {tmp / "b.zip", tmp / "c/"},
                                    {tmp / "c", tmp / "d.zntz"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step[1]);
        const RunResult run = zntpack(tmp, "copy " + step[0] + " " + step[1] + " --scramble xor --exclude CMakeLists.txt");
        ASSERT_EQ(run.code, 0) << run.err;
        std::unique_ptr<FileSystem> result(FileSystem::openPath(step[1]));
        ASSERT_TRUE(result);
        auto listed = V3Test::enumerate(*result, "", -1);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, files);
        EXPECT_EQ(result->load("samples/deep/all.bin"), V3Test::allByteValues(1000));
    }
    EXPECT_EQ(V3Test::filesBelow(tmp.path / "c"), files);
    VirtualFileSystem::EntryInfo info;
    ASSERT_TRUE(VirtualFileSystem(tmp / "d.zntz").getEntryInfo("presets/a.zntp", info));
    EXPECT_EQ(info.flags, VirtualFileSystem::ScrambleXor);
}

// Entry names are outside input: a copy of a hostile container stops before writing anything,
// says which name was refused, and writes nothing outside the destination.
TEST(ZntPack, CopyRefusesNamesThatLeaveTheDestination)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "hostile.zntz", V3Test::containerHeader() + V3Test::containerEntry("good.txt", "good") +
                                               V3Test::containerEntry("../evil.txt", "evil"));
    for (const std::string& destination : {tmp / "out/", tmp / "out.zip", tmp / "out.zntz"})
    {
        SCOPED_TRACE(destination);
        const RunResult run = zntpack(tmp, "copy " + (tmp / "hostile.zntz") + " " + destination);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("copy stopped before writing anything: the source holds the entry name \"../evil.txt\""),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(tmp.path / "evil.txt"));
    EXPECT_EQ(V3Test::filesBelow(tmp.path), (std::vector<std::string>{"hostile.zntz", "stderr.txt", "stdout.txt"}));
}

// A container cut short is refused whole, naming the entry that was cut and where, so it is
// never mistaken for a smaller valid one.
TEST(ZntPack, CutContainerIsReportedNotListed)
{
    TempFolder tmp;
    const std::string whole = V3Test::containerHeader() + V3Test::containerEntry("a.txt", "abc") +
                              V3Test::containerEntry("b.txt", std::string(100, 'b'));
    V3Test::writeFile(tmp / "cut.zntz", whole.substr(0, whole.size() - 40));
    const std::string offset = std::to_string(V3Test::containerHeader().size() + V3Test::containerEntry("a.txt", "abc").size());
    for (const std::string& command : {"list " + (tmp / "cut.zntz"), "cat " + (tmp / "cut.zntz") + " a.txt",
                                       "copy " + (tmp / "cut.zntz") + " " + (tmp / "copy.zntz")})
    {
        SCOPED_TRACE(command);
        const RunResult run = zntpack(tmp, command);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is cut short or damaged: the file ends inside the data of entry \"b.txt\" at offset " + offset +
                               ": 60 of 100 bytes there"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(fs::exists(tmp.path / "copy.zntz"));
}

// A copy or pack that fails leaves the destination it would have replaced as it was, and a
// failed standard output is a failure.
TEST(ZntPack, FailuresLeaveAnExistingDestinationAndReportOutputErrors)
{
    TempFolder tmp;
    makeContent(tmp);
    const std::string existing = tmp / "existing.zntz";
    ASSERT_EQ(zntpack(tmp, "pack " + (tmp / "src") + " " + existing).code, 0);
    const std::string before = V3Test::readFile(existing);
    V3Test::writeFile(tmp / "hostile.zntz", V3Test::containerHeader() + V3Test::containerEntry("../x", "x"));
    EXPECT_EQ(zntpack(tmp, "copy " + (tmp / "hostile.zntz") + " " + existing).code, 1);
    EXPECT_EQ(zntpack(tmp, "pack " + (tmp / "src/presets/a.zntp") + " " + existing).code, 1);
    EXPECT_EQ(V3Test::readFile(existing), before);

    const std::string command = std::string(V3_ZNTPACK_PATH) + " list " + existing + " >/dev/full 2>" + (tmp / "err.txt");
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(V3Test::readFile(tmp / "err.txt").find("cannot write to the standard output: No space left on device"), std::string::npos);
}

TEST(ZntPack, TheShippedContainerCarriesTheEditorsFont)
{
    TempFolder tmp;
    const RunResult run = zntpack(tmp, std::string("list ") + V3_DATA_ZNTZ);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* file : {"ui/fonts/DejaVuSans.ttf", "ui/fonts/DejaVuSans-Bold.ttf", "ui/fonts/DejaVu-LICENSE.txt"})
        EXPECT_NE(run.out.find(file), std::string::npos) << file << " is not in the shipped content:\n" << run.out;
}
