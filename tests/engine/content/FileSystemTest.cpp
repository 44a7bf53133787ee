#include "engine/content/FileSystem.h"
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "kernel/Zlib.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Znt;
using V3Test::TempFolder;

TEST(FileSystem, NormalizePathTurnsBackslashesAndCollapsesSlashesOnly)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"a\\b//c", "a/b/c"}, {"//x", "/x"},         {"", ""},         {"a/./../b", "a/./../b"},
        {"\\\\a\\", "/a/"},   {"dir///f.txt", "dir/f.txt"}, {"plain", "plain"},
    };
    for (const auto& c : cases)
    {
        std::string path = c.in;
        FileSystem::normalizePath(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST(FileSystem, OpenModeStringFollowsTheFlags)
{
    const struct
    {
        unsigned flags;
        const char* mode;
    } cases[] = {{19, "rb"}, {3, "rb"}, {11, "w+b"}, {9, "wb"}, {5, "r+b"}, {0, "r"}, {8, "w"}, {4, "r+"}};
    for (const auto& c : cases)
        EXPECT_EQ(FileSystem::openModeString(c.flags), c.mode) << c.flags;
}

TEST(FileSystem, SafeRelativePathsStayBelowTheRoot)
{
    const struct
    {
        std::string path;
        bool safe;
    } cases[] = {
        {"", true},           {"a/b.json", true},      {"..a/b", true},      {"a/..b", true},
        {"./a", true},        {"a\\b", true},          {"..", false},        {"../x", false},
        {"a/../../x", false}, {"a/..", false},         {"a\\..\\x", false},  {"/etc/passwd", false},
        {"\\x", false},       {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystem::isSafeRelativePath(c.path), c.safe) << c.path;
}

class FolderFixture : public ::testing::Test
{
protected:
    TempFolder tmp;
    PhysicalFileSystem fs{tmp.str()};
};

TEST_F(FolderFixture, LoadInflatesOnlyWhatIsAZlibStream)
{
    const std::string text = "{\"name\":\"V3SPERA\"}";
    std::string packed;
    ASSERT_TRUE(Tolvane::zlibCompress(text.data(), text.size(), packed));
    V3Test::writeFile(tmp / "packed.json", packed);
    V3Test::writeFile(tmp / "x.txt", "xylophone");
    V3Test::writeFile(tmp / "empty.txt", "");

    EXPECT_EQ(fs.load("packed.json"), text);
    EXPECT_EQ(fs.readWholeFile("packed.json", false), packed);
    EXPECT_EQ(fs.load("x.txt"), "xylophone");
    EXPECT_EQ(fs.load("empty.txt"), "");
    EXPECT_EQ(fs.load("missing.txt"), "");
    EXPECT_EQ(fs.readWholeFile("", "packed.json", true), text); // an empty folder is the root
    EXPECT_EQ(fs.readWholeFile(".\\", "x.txt", true), "xylophone");

    std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(fs.readWholeFileBytes(".", "packed.json", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), packed); // never inflated
    EXPECT_FALSE(fs.readWholeFileBytes(".", "missing", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FolderFixture, WriteWholeFileUpdateKeepsTheTailAndNeedsAnExistingFile)
{
    EXPECT_FALSE(fs.writeWholeFile("new.txt", "abc", false));
    EXPECT_FALSE(std::filesystem::exists(tmp / "new.txt"));

    ASSERT_TRUE(fs.writeWholeFile("f.txt", "0123456789", true));
    ASSERT_TRUE(fs.writeWholeFile("f.txt", "abc", false));
    EXPECT_EQ(V3Test::readFile(tmp / "f.txt"), "abc3456789");
    ASSERT_TRUE(fs.writeWholeFile("f.txt", "xy", true));
    EXPECT_EQ(V3Test::readFile(tmp / "f.txt"), "xy");

    fs.save("saved.txt", "text");
    EXPECT_EQ(fs.load("saved.txt"), "text");
}

TEST_F(FolderFixture, CollectFilesOfTypeMatchesTheExactExtensionAndSorts)
{
    for (const char* name : {"presets/sub/a.zntp", "presets/b.zntp", "presets/c.ZNTP", "presets/d.zntp.bak",
                             "other/e.zntp"})
        V3Test::writeFile(tmp / name, "p");
    EXPECT_EQ(fs.collectFilesOfType("zntp", "presets", -1), (std::vector<std::string>{"b.zntp", "sub/a.zntp"}));
    EXPECT_EQ(fs.collectFilesOfType("zntp", "presets", 0), (std::vector<std::string>{"b.zntp"}));
    EXPECT_EQ(fs.countFiles([](const std::string&) { return true; }, "presets", -1), 4);
    EXPECT_EQ(fs.countFiles([](const std::string& p) { return p.find("zntp") != std::string::npos; }, "", -1), 4);
}

TEST_F(FolderFixture, ReadAllAllocatesOnce)
{
    V3Test::writeFile(tmp / "big.bin", V3Test::allByteValues(100000));
    std::unique_ptr<FileSystem::Handle> handle(fs.openHandle("big.bin", FileSystem::kOpenWholeFile));
    ASSERT_TRUE(handle);
    V3Test::AllocationCounter counter;
    const std::string data = FileSystem::readAll(*handle, true);
    EXPECT_EQ(counter.count(), 1u);
    EXPECT_EQ(data, V3Test::allByteValues(100000));
}

TEST(FileSystem, ScriptEnumerateKeepsOrderAndTurnsBackslashesIntoSlashes)
{
    TempFolder tmp;
    const std::string path = tmp / "c.zntz";
    ASSERT_TRUE(VirtualFileSystem::createContainer(path));
    VirtualFileSystem container(path);
    PhysicalFileSystem folder(tmp.str());
    V3Test::writeFile(tmp / "src.txt", "data");
    for (const char* name : {"scripts\\b.js", "a.json", "scripts/a.js", "z.js.txt"})
        ASSERT_TRUE(container.copyFrom(folder, "src.txt", name, 0)) << name;

    EXPECT_EQ(container.scriptEnumerate("*"),
              (std::vector<std::string>{"a.json", "scripts/a.js", "scripts/b.js", "z.js.txt"}));
    EXPECT_EQ(container.scriptEnumerate("js"), (std::vector<std::string>{"scripts/a.js", "scripts/b.js"}));
    EXPECT_TRUE(container.scriptEnumerate("JS").empty());
}

TEST(FileSystem, CopyAllFilesFromLetsTheFilterChooseFilesAndScrambleFlags)
{
    TempFolder tmp;
    for (const char* name : {"a.json", "presets/b.zntp", "skip.tmp", "scripts/c.json"})
        V3Test::writeFile(tmp / (std::string("src/") + name), std::string("content of ") + name);
    PhysicalFileSystem source(tmp / "src");
    const std::string path = tmp / "out.zntz";
    ASSERT_TRUE(VirtualFileSystem::createContainer(path));
    VirtualFileSystem container(path);

    container.copyAllFilesFrom(source, [](const std::string& p, std::uint8_t& flags) {
        if (p.ends_with(".tmp"))
            return false;
        if (p.ends_with(".json"))
            flags = VirtualFileSystem::ScramblePermute;
        return true;
    });

    EXPECT_EQ(V3Test::enumerate(container, "", -1),
              (std::vector<std::string>{"a.json", "presets/b.zntp", "scripts/c.json"}));
    const struct
    {
        const char* name;
        std::uint8_t flags;
    } expected[] = {{"a.json", 2}, {"presets/b.zntp", 0}, {"scripts/c.json", 2}};
    VirtualFileSystem reread(path);
    for (const auto& e : expected)
    {
        VirtualFileSystem::EntryInfo info;
        ASSERT_TRUE(reread.getEntryInfo(e.name, info)) << e.name;
        EXPECT_EQ(info.flags, e.flags) << e.name;
        EXPECT_EQ(reread.load(e.name), std::string("content of ") + e.name);
    }

    // And back out into a fresh folder, through the same operation.
    PhysicalFileSystem copy(tmp / "copy");
    ASSERT_TRUE(copy.createDirectory(""));
    copy.copyAllFilesFrom(reread, [](const std::string&, std::uint8_t&) { return true; });
    EXPECT_EQ(V3Test::filesBelow(tmp.path / "copy"),
              (std::vector<std::string>{"a.json", "presets/b.zntp", "scripts/c.json"}));
    EXPECT_EQ(V3Test::readFile(tmp / "copy/scripts/c.json"), "content of scripts/c.json");
}

TEST(FileSystem, WriteFileFromHandleUsesAGivenDestinationHandleAndLeavesItOwned)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "src.bin", V3Test::allByteValues(3000)); // several 1024-byte blocks
    PhysicalFileSystem fs(tmp.str());
    std::unique_ptr<FileSystem::Handle> source(fs.openHandle("src.bin", FileSystem::kOpenCopySource));
    std::unique_ptr<FileSystem::Handle> destination(fs.createHandle());
    ASSERT_TRUE(source && destination);
    source->seek(100, 0); // copying starts from the beginning whatever the position
    ASSERT_TRUE(fs.writeFileFromHandle(*source, "dst.bin", 0, destination.get()));
    EXPECT_EQ(V3Test::readFile(tmp / "dst.bin"), V3Test::allByteValues(3000));
    EXPECT_TRUE(destination->isEof()); // closed
    EXPECT_TRUE(fs.copyFrom(fs, "src.bin", "deep/er/copy.bin", 0));
    EXPECT_EQ(V3Test::readFile(tmp / "deep/er/copy.bin"), V3Test::allByteValues(3000));
    EXPECT_FALSE(fs.copyFrom(fs, "missing.bin", "x.bin", 0));
    EXPECT_FALSE(std::filesystem::exists(tmp / "x.bin"));
}
