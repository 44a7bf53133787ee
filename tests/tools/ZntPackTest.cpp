#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "tests/support/ToolRun.h"
#include "tests/support/ZipCraft.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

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
    EXPECT_EQ(run.out, "packed 3 files into " + container + " (left out 1 hidden file; --include-hidden takes them)\n");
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

    if (const auto full = V3Test::runToolOnAFullDisk(tmp, V3_ZNTPACK_PATH, {"list", existing}))
    {
        EXPECT_EQ(full->code, 1);
        EXPECT_NE(full->err.find("cannot write to the standard output: No space left on device"), std::string::npos)
            << full->err;
    }
}

namespace
{
/** A zip archive (built by the content library) holding good.txt and bad.txt; patch changes the
    bytes of bad.txt's headers: its central record (at the signature "PK\1\2") and local record
    (at "PK\3\4"). */
std::string zipWithBadEntry(const TempFolder& tmp, const std::function<void(std::string&, std::size_t central, std::size_t local)>& patch)
{
    const std::string path = tmp / "made.zip";
    {
        ZipFileSystem zip(path, true);
        V3Test::writeFile(tmp / "made/good.txt", "good content");
        V3Test::writeFile(tmp / "made/bad.txt", std::string(200, 'b'));
        PhysicalFileSystem made(tmp / "made");
        zip.copyAllFilesFrom(made, [](const std::string&, std::uint8_t&) { return true; });
    }
    std::string bytes = V3Test::readFile(path);
    const auto find = [&](const char* signature, std::size_t nameAt, std::size_t lengthAt) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1))
        {
            const std::size_t length = static_cast<unsigned char>(bytes[at + lengthAt]) |
                                       (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + lengthAt + 1])) << 8);
            if (bytes.compare(at + nameAt, length, "bad.txt") == 0 && length == 7)
                return at;
        }
        ADD_FAILURE() << "no record of bad.txt";
        return std::size_t(0);
    };
    patch(bytes, find("PK\x01\x02", 46, 28), find("PK\x03\x04", 30, 26));
    V3Test::writeFile(path, bytes);
    return path;
}
} // namespace

// An empty file is a file: every kind of copy keeps it and counts it.
TEST(ZntPack, CopiesAndCountsEmptyFiles)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "src/full.txt", "content");
    V3Test::writeFile(tmp / "src/empty.txt", "");
    V3Test::writeFile(tmp / "src/deep/also-empty.bin", "");
    const std::vector<std::string> files = {"deep/also-empty.bin", "empty.txt", "full.txt"};
    // folder -> zip -> container -> zip -> folder
    const std::string steps[][2] = {{tmp / "src", tmp / "a.zip"},
                                    {tmp / "a.zip", tmp / "b.zntz"},
                                    {tmp / "b.zntz", tmp / "c.zip"},
                                    {tmp / "c.zip", tmp / "d/"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step[1]);
        const RunResult run = zntpack(tmp, "copy " + step[0] + " " + step[1]);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "copied 3 files into " + step[1] + "\n");
        std::unique_ptr<FileSystem> result(FileSystem::openPath(step[1]));
        ASSERT_TRUE(result);
        auto listed = V3Test::enumerate(*result, "", -1);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, files);
        EXPECT_TRUE(result->isFile("empty.txt"));
        EXPECT_EQ(result->load("full.txt"), "content");
    }
    EXPECT_EQ(V3Test::filesBelow(tmp.path / "d"), files);

    // A source without files makes an empty archive, not an error about the disk.
    fs::create_directories(tmp.path / "nothing");
    const RunResult empty = zntpack(tmp, "copy " + (tmp / "nothing") + " " + (tmp / "nothing.zip"));
    ASSERT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.out, "copied 0 files into " + (tmp / "nothing.zip") + "\n");
    ZipFileSystem nothing(tmp / "nothing.zip", false);
    EXPECT_TRUE(nothing.isOpen());
}

// An entry that cannot be read stops the copy before anything is written, into every kind of
// destination: the error names the entry and says why, and the status is not 0.
TEST(ZntPack, CopyStopsAtAnEntryItCannotReadSayingWhich)
{
    TempFolder tmp;
    const struct
    {
        const char* what;
        std::function<void(std::string&, std::size_t, std::size_t)> patch;
        const char* reason;
    } damages[] = {
        {"a wrong checksum",
         [](std::string& b, std::size_t central, std::size_t) { b[central + 16] = static_cast<char>(b[central + 16] ^ 0x5a); },
         "its data is damaged (CRC error)"},
        {"an encrypted entry",
         [](std::string& b, std::size_t central, std::size_t local) {
             b[central + 8] = static_cast<char>(b[central + 8] | 1);
             b[local + 6] = static_cast<char>(b[local + 6] | 1);
         },
         "it is encrypted"},
        {"an unknown compression",
         [](std::string& b, std::size_t central, std::size_t local) {
             b[central + 10] = 77;
             b[local + 8] = 77;
         },
         "it uses an unsupported compression method (77)"},
    };
    for (const auto& damage : damages)
    {
        const std::string source = zipWithBadEntry(tmp, damage.patch);
        for (const std::string& destination : {tmp / "out.zip", tmp / "out.zntz", tmp / "out/"})
        {
            SCOPED_TRACE(std::string(damage.what) + " into " + destination);
            const RunResult run = zntpack(tmp, "copy " + source + " " + destination);
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("cannot read \"bad.txt\" of \"" + source + "\": " + damage.reason), std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("full disk"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(tmp.path / "out.zip"));
            EXPECT_FALSE(fs::exists(tmp.path / "out.zntz"));
            EXPECT_TRUE(!fs::exists(tmp.path / "out") || fs::is_empty(tmp.path / "out"));
        }
    }
    EXPECT_EQ(V3Test::filesIn(tmp.path),
              (std::vector<std::string>{"made", "made.zip", "out", "stderr.txt", "stdout.txt"}))
        << "no working file is left behind";
}

// A destination that does not fit on the disk is reported with the reason, the status is not 0,
// an older destination is kept whole and no working file is left.
TEST(ZntPack, AFullDiskLeavesTheOldDestinationAndSaysSo)
{
    TempFolder tmp;
    makeContent(tmp);
    for (const std::string& name : {"old.zip", "old.zntz"})
    {
        SCOPED_TRACE(name);
        V3Test::writeFile(tmp / name, "an older destination");
        for (const std::string& command : {"copy", "pack"})
        {
            if (command == "pack" && name == "old.zip")
                continue;
            // At most 512 bytes per file, and a write past them fails instead of killing the tool.
            const std::string line = "trap '' XFSZ; ulimit -f 1; " + V3Test::shellQuote(V3_ZNTPACK_PATH) + " " + command +
                                     " " + (tmp / "src") + " " + (tmp / name);
            const RunResult run = V3Test::runCommand(line, tmp / "stdout.txt", tmp / "stderr.txt");
            EXPECT_EQ(run.code, 1) << command;
            EXPECT_NE(run.err.find("File too large"), std::string::npos) << command << ": " << run.err;
            EXPECT_EQ(V3Test::readFile(tmp / name), "an older destination") << command;
        }
    }
    EXPECT_EQ(V3Test::filesIn(tmp.path),
              (std::vector<std::string>{"old.zip", "old.zntz", "src", "stderr.txt", "stdout.txt"}));
}

TEST(ZntPack, TheShippedContainerCarriesTheEditorsFont)
{
    TempFolder tmp;
    const RunResult run = zntpack(tmp, std::string("list ") + V3_DATA_ZNTZ);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* file : {"ui/fonts/DejaVuSans.ttf", "ui/fonts/DejaVuSans-Bold.ttf", "ui/fonts/DejaVu-LICENSE.txt"})
        EXPECT_NE(run.out.find(file), std::string::npos) << file << " is not in the shipped content:\n" << run.out;
}

// Archives built to do harm, each tried the way a user would: entries on one local header over a
// stream of 256 MiB (a copy once wrote 256 MiB per entry until the disk was full, and listing
// inflated each to learn its size), a valid entry past the size cap (once "its data is
// damaged"), a name leaving the destination by a backslash (once left out in silence with
// "copied 1 file" and status 0) and two entries of one name (once both "copied"). Sizes are read
// from the directory; every entry that is not copied is named with its reason, nothing is
// written, and the status is 1.
TEST(ZntPack, HostileArchivesAreListedFromTheirDirectoryAndRefusedByName)
{
    TempFolder tmp;
    using V3Test::craftedEntry;
    std::vector<V3Test::CraftedEntry> sharing{V3Test::zeroBombEntry("bomb-0.bin", 256u << 20)};
    for (int i = 1; i < 2000; ++i)
    {
        V3Test::CraftedEntry copy;
        copy.name = "bomb-" + std::to_string(i) + ".bin";
        copy.sharesDataOf = 0;
        sharing.push_back(copy);
    }
    V3Test::writeFile(tmp / "overlap.zip", V3Test::craftZip(sharing));
    V3Test::writeFile(tmp / "huge.zip", V3Test::craftZip({V3Test::zeroBombEntry("huge.bin", 1ull << 30), craftedEntry("small.txt", "small")}));
    V3Test::writeFile(tmp / "backslash.zip", V3Test::craftZip({craftedEntry("good.txt", "good"), craftedEntry("..\\evil-bs.txt", "evil")}));
    V3Test::writeFile(tmp / "twice.zip", V3Test::craftZip({craftedEntry("same.txt", "first"), craftedEntry("Same.TXT", "second")}));
    // A file and a folder of one name: a folder destination could hold only one of them, so the
    // copy wrote the entries before them, then stopped half-way.
    V3Test::writeFile(tmp / "file-then-folder.zip",
                      V3Test::craftZip({craftedEntry("a.txt", "a"), craftedEntry("presets", "file"), craftedEntry("presets/x.zntp", "{}")}));
    V3Test::writeFile(tmp / "folder-then-file.zip",
                      V3Test::craftZip({craftedEntry("a.txt", "a"), craftedEntry("Presets/x.zntp", "{}"), craftedEntry("presets", "file")}));

    const struct
    {
        const char* archive;
        const char* listed; ///< what list prints, or "" when it refuses the archive
        std::string refusal;
    } cases[] = {
        {"overlap.zip", "", "its entries \"bomb-0.bin\" and \"bomb-1.bin\" share stored data"},
        {"huge.zip", "huge.bin\t1073741824\nsmall.txt\t5\n",
         "cannot read \"huge.bin\" of \"" + (tmp / "huge.zip") + "\": it inflates to 1073741824 bytes, more than the 268435456 one entry may"},
        {"backslash.zip", "good.txt\t4\n..\\evil-bs.txt\t4\n",
         "the source holds the entry name \"..\\evil-bs.txt\", which is refused because it leaves the destination"},
        {"twice.zip", "same.txt\t5\nSame.TXT\t6\n",
         "the source holds the entry name \"Same.TXT\", which is held by a second entry too (ASCII case ignored"},
        {"file-then-folder.zip", "a.txt\t1\npresets\t4\npresets/x.zntp\t2\n",
         "the source holds the entry name \"presets\", which is a file, and the folder of other entries too"},
        {"folder-then-file.zip", "a.txt\t1\nPresets/x.zntp\t2\npresets\t4\n",
         "the source holds the entry name \"presets\", which is a file, and the folder of other entries too (ASCII case ignored"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.archive);
        const std::string archive = tmp / c.archive;
        const V3Test::ToolRun listed = V3Test::runToolWithin(tmp, 120, V3_ZNTPACK_PATH, {"list", archive});
        EXPECT_EQ(listed.code, std::string(c.listed).empty() ? 1 : 0) << listed.err;
        EXPECT_EQ(listed.out, c.listed);
        if (std::string(c.listed).empty())
            EXPECT_NE(listed.err.find(c.refusal), std::string::npos) << listed.err;
        for (const std::string& destination : {tmp / "out/", tmp / "out.zip", tmp / "out.zntz"})
        {
            SCOPED_TRACE(destination);
            const V3Test::ToolRun run = V3Test::runToolWithin(tmp, 120, V3_ZNTPACK_PATH, {"copy", archive, destination});
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(tmp.path / "out.zip"));
            EXPECT_FALSE(fs::exists(tmp.path / "out.zntz"));
            EXPECT_TRUE(!fs::exists(tmp.path / "out") || fs::is_empty(tmp.path / "out"));
        }
    }
    EXPECT_FALSE(fs::exists(tmp.path / "evil-bs.txt"));
}

// A folder's entries that are no files to copy (a FIFO, a link leading out of the folder) are
// named, every one, and the pack writes nothing.
TEST(ZntPack, EveryEntryAFolderCannotGiveIsNamed)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "src/good.txt", "good");
    V3Test::writeFile(tmp / "elsewhere/secret.txt", "secret");
    ASSERT_EQ(::mkfifo((tmp / "src/pipe.json").c_str(), 0600), 0);
    fs::create_symlink(tmp / "elsewhere/secret.txt", tmp / "src/out.txt");
    const V3Test::ToolRun run =
        V3Test::runToolWithin(tmp, 120, V3_ZNTPACK_PATH, {"pack", tmp / "src", tmp / "data.zntz"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("pack stopped before writing anything: the source holds 2 entries that cannot be copied:"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"pipe.json\", which is left out because it is a FIFO, not a regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"out.txt\", which is left out because it is a link that leads out of the folder"),
              std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(tmp.path / "data.zntz"));
}
