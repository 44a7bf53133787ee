#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "kernel/Zlib.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ZipCraft.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Znt;
using V3Test::TempFolder;

namespace
{
/** Entry names of an archive in archive order, folder entries included. */
std::vector<std::string> archiveNames(const std::string& path)
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

class ZipFixture : public ::testing::Test
{
protected:
    /** Writes an archive of name -> content pairs through the zip writer. */
    void writeArchive(const std::vector<std::pair<std::string, std::string>>& files)
    {
        ZipFileSystem writer(path, true);
        for (const auto& [name, content] : files)
        {
            V3Test::writeFile(tmp / "source.bin", content);
            ASSERT_TRUE(writer.copyFrom(folder, "source.bin", name, 0)) << name;
        }
    }

    TempFolder tmp;
    PhysicalFileSystem folder{tmp.str()};
    std::string path = tmp / "pack.zip";
};
} // namespace

TEST_F(ZipFixture, ReaderFindsNamesWithoutRegardToCase)
{
    writeArchive({{"readme.txt", "first entry"}, {"docs/a.txt", "a"}, {"Mixed/Case.JSON", "{}"}});
    ZipFileSystem zip(path, false);
    EXPECT_EQ(zip.load("readme.txt"), "first entry");
    EXPECT_EQ(zip.load("README.TXT"), "first entry");
    EXPECT_TRUE(zip.isFile("mixed/case.json"));
    EXPECT_TRUE(zip.isFile("DOCS/A.TXT"));
    EXPECT_FALSE(zip.isFile("docs/a"));
    EXPECT_FALSE(zip.isFile(std::string("readme.txt\0x", 12)));
    EXPECT_EQ(zip.load("missing.txt"), "");
    EXPECT_EQ(zip.getPath(), path);
    EXPECT_FALSE(zip.isWriter());
}

TEST_F(ZipFixture, EnumerationSkipsFolderEntriesAndFollowsDepth)
{
    writeArchive({{"top.txt", "t"}, {"docs/a.txt", "a"}, {"docs/sub/b.txt", "b"}, {"docsX/c.txt", "c"}});
    EXPECT_EQ(archiveNames(path),
              (std::vector<std::string>{"top.txt", "docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "docsX/",
                                        "docsX/c.txt"}));
    ZipFileSystem zip(path, false);
    using L = std::vector<std::string>;
    const struct
    {
        const char* folder;
        int depth;
        L expected;
    } cases[] = {
        {"docs", 0, {"a.txt"}},
        {"docs/", 0, {"a.txt"}},
        {"docs", 1, {"a.txt", "sub/b.txt"}},
        {"docs/", -1, {"a.txt", "sub/b.txt"}},
        {"", 0, {"top.txt"}},
        {"", -1, {"top.txt", "docs/a.txt", "docs/sub/b.txt", "docsX/c.txt"}},
        {"nothing", -1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V3Test::enumerate(zip, c.folder, c.depth), c.expected) << c.folder << " " << c.depth;
}

TEST_F(ZipFixture, SeeksFollowTheExtractedEntry)
{
    writeArchive({{"e.bin", V3Test::allByteValues(100)}});
    ZipFileSystem zip(path, false);
    std::unique_ptr<FileSystem::Handle> h(zip.openHandle("e.bin", FileSystem::kOpenWholeFile));
    ASSERT_TRUE(h);
    const struct
    {
        std::int32_t start, offset;
        int origin;
        std::int64_t position;
        bool result;
    } cases[] = {
        {0, -1, 0, 0, false},  {0, 150, 0, 100, false}, {0, 0, 2, 100, false}, {0, 10, 2, 90, true},
        {50, 10, 1, 60, true}, {50, -60, 1, 0, false},  {50, 50, 1, 100, false}, {0, 99, 0, 99, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        h->seek(c.start, 0);
        EXPECT_EQ(h->seek(c.offset, c.origin), c.result);
        EXPECT_EQ(h->tell(), c.position);
        EXPECT_EQ(h->isEof(), c.position == 100);
    }
    h->seek(96, 0);
    std::uint16_t pairs[4] = {};
    EXPECT_EQ(h->read(pairs, 2, 4), 2u);
    EXPECT_EQ(h->tell(), 100);
    EXPECT_EQ(h->read(pairs, 1, 1), 0u);
    EXPECT_EQ(h->write("x", 1, 1), 0u);
}

TEST_F(ZipFixture, WriterStoresInflatedCopiesAndRefusesEmptySources)
{
    const std::string text(2000, 't');
    std::string packed;
    ASSERT_TRUE(Tolvane::zlibCompress(text.data(), text.size(), packed));
    {
        ZipFileSystem writer(path, true);
        EXPECT_TRUE(writer.isWriter());
        EXPECT_EQ(writer.createHandle(), nullptr);
        EXPECT_TRUE(V3Test::enumerate(writer, "", -1).empty());

        V3Test::writeFile(tmp / "packed.bin", packed);
        V3Test::writeFile(tmp / "empty.bin", "");
        EXPECT_TRUE(writer.copyFrom(folder, "packed.bin", "data/packed.json", 0));
        EXPECT_FALSE(writer.isFile("data/packed.json"));
        EXPECT_FALSE(writer.copyFrom(folder, "empty.bin", "empty.json", 0));
        for (const std::string& name : {std::string("../up.txt"), std::string("/abs.txt"), std::string("a/../../b")})
            EXPECT_FALSE(writer.copyFrom(folder, "packed.bin", name, 0)) << name;
        EXPECT_TRUE(writer.createDirectory("a/b"));
        EXPECT_TRUE(writer.createDirectory("a/b"));
    }
    EXPECT_EQ(archiveNames(path), (std::vector<std::string>{"data/", "data/packed.json", "a/", "a/b/"}));
    ZipFileSystem zip(path, false);
    EXPECT_EQ(zip.readWholeFile("data/packed.json", false), text);
    EXPECT_FALSE(zip.isFile("empty.json"));
    EXPECT_TRUE(zip.createDirectory("x")); // a reader adds nothing and still answers true
    EXPECT_FALSE(zip.removeFile("data/packed.json"));
    EXPECT_FALSE(zip.renameFile("data/packed.json", "x"));
}

TEST_F(ZipFixture, DamagedEntriesFailToOpenAndOthersStillRead)
{
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i) + "\n";
    writeArchive({{"big.txt", big}, {"good.txt", "good"}});
    std::string bytes = V3Test::readFile(path);
    const std::size_t nameLength = static_cast<unsigned char>(bytes[26]) | (static_cast<unsigned char>(bytes[27]) << 8);
    const std::size_t extraLength = static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
    const std::size_t dataStart = 30 + nameLength + extraLength;
    for (std::size_t i = dataStart + 20; i < dataStart + 60; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    V3Test::writeFile(path, bytes);

    ZipFileSystem zip(path, false);
    EXPECT_TRUE(zip.isFile("big.txt"));
    std::unique_ptr<FileSystem::Handle> h(zip.createHandle());
    EXPECT_FALSE(h->open("big.txt", 0));
    EXPECT_EQ(zip.load("big.txt"), "");
    EXPECT_EQ(zip.load("good.txt"), "good");

    V3Test::writeFile(tmp / "not.zip", "PK but not really an archive");
    ZipFileSystem notZip(tmp / "not.zip", false);
    EXPECT_TRUE(V3Test::enumerate(notZip, "", -1).empty());
    EXPECT_EQ(notZip.load("anything"), "");
    ZipFileSystem missing(tmp / "missing.zip", false);
    EXPECT_FALSE(missing.isFile("x"));
}

namespace
{
/** An archive of count small entries "e/<i>.txt" holding "<i>", written by libzip directly. */
void writeManyEntries(const std::string& path, int count)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (int i = 0; i < count; ++i)
    {
        const std::string text = std::to_string(i);
        void* copy = std::malloc(text.size());
        std::memcpy(copy, text.data(), text.size());
        zip_source_t* source = zip_source_buffer(archive, copy, text.size(), 1);
        ASSERT_GE(zip_file_add(archive, ("e/" + text + ".txt").c_str(), source, 0), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

/** Copies every entry of an archive of count entries into a new archive and checks them. Each
    copy looks its entry up by name; a look-up that scanned the archive from its start made a
    copy of 70,000 entries take minutes, so the copy runs under a guard far above its need. */
void copyEveryEntry(const TempFolder& tmp, int count)
{
    const std::string source = tmp / "many.zip";
    const std::string copy = tmp / "copy.zip";
    writeManyEntries(source, count);
    {
        V3Test::HangGuard guard("copying " + std::to_string(count) + " zip entries", std::chrono::seconds(60));
        ZipFileSystem in(source, false);
        ZipFileSystem out(copy, true);
        out.copyAllFilesFrom(in, [](const std::string&, std::uint8_t&) { return true; });
    }
    const std::vector<std::string> names = archiveNames(copy);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count) + 1) << "every entry and the folder entry";
    ZipFileSystem check(copy, false);
    for (int i = 0; i < count; i += 997)
        EXPECT_EQ(check.load("E/" + std::to_string(i) + ".TXT"), std::to_string(i)) << i;
}
} // namespace

TEST_F(ZipFixture, CopyingEveryEntryFindsEachByName)
{
    copyEveryEntry(tmp, 300);
}

TEST_F(ZipFixture, SoakCopyingSeventyThousandEntriesEnds)
{
    copyEveryEntry(tmp, 70000);
}

// Archives no packer writes ----

namespace
{
using V3Test::CraftedEntry;
using V3Test::craftedEntry;
using V3Test::craftZip;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

// Entries that name one local header read one deflate stream as many files: 2,000 of them over a
// stream of 256 MiB once made a copy write 256 MiB per entry until the disk was full. Entries that
// share or overlap their stored data are refused with the archive, before anything is inflated.
TEST_F(ZipFixture, AnArchiveWhoseEntriesShareTheirDataIsRefusedWhole)
{
    std::vector<CraftedEntry> sharing{craftedEntry("first.bin", std::string(5000, 'z'))};
    for (int i = 1; i < 2000; ++i)
    {
        CraftedEntry copy;
        copy.name = "copy-" + std::to_string(i) + ".bin";
        copy.sharesDataOf = 0;
        sharing.push_back(copy);
    }
    // One entry's stored data said to run over the next entry's header.
    std::vector<CraftedEntry> overlapping{craftedEntry("a.txt", "aaaa"), craftedEntry("b.txt", "bbbb")};
    overlapping[0].listedStoredSize = static_cast<std::int64_t>(overlapping[0].stored.size()) + 12;
    const struct
    {
        const char* what;
        std::vector<CraftedEntry> entries;
        const char* names; ///< the pair the refusal names
    } cases[] = {
        {"2000 entries on one header", sharing, "\"first.bin\" and \"copy-1.bin\""},
        {"data over the next header", overlapping, "\"a.txt\" and \"b.txt\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        V3Test::writeFile(path, craftZip(c.entries));
        ZipFileSystem zip(path, false);
        EXPECT_FALSE(zip.isOpen());
        EXPECT_TRUE(V3Test::enumerate(zip, "", -1).empty());
        EXPECT_EQ(zip.load(c.entries[1].name), "");
        EXPECT_TRUE(contains(zip.getDamage(), "share stored data")) << zip.getDamage();
        EXPECT_TRUE(contains(zip.getDamage(), c.names)) << zip.getDamage();
    }
    // The same entries, each with its own data, read whole.
    V3Test::writeFile(path, craftZip({craftedEntry("a.txt", "aaaa"), craftedEntry("b.txt", "bbbb")}));
    ZipFileSystem whole(path, false);
    EXPECT_EQ(whole.load("b.txt"), "bbbb");
    EXPECT_EQ(whole.getDamage(), "");
}

// What the directory promises decides what is inflated: an entry beyond the size cap, beyond the
// ratio of inflated to stored size, encrypted, of a method libzip lacks or with data outside the
// archive is refused with its reason, and the archive's other entries still read.
// A pack's browser lists its presets by name and loads each by name again: in an archive with
// two entries of one name, or of names that differ only in ASCII case, every such row loaded
// the first of them. Only the entries a name reads back are listed, each once.
TEST_F(ZipFixture, PresetListsHoldOnlyNamesThatReadTheirOwnEntry)
{
    V3Test::writeFile(path, craftZip({craftedEntry("presets/a.zntp", "first a"), craftedEntry("presets/a.zntp", "second a"),
                                      craftedEntry("presets/B.zntp", "upper b"), craftedEntry("presets/b.zntp", "lower b"),
                                      craftedEntry("presets/c.zntp", "c"), craftedEntry("presets/sub/C.zntp", "sub c")}));
    ZipFileSystem zip(path, false);
    ASSERT_TRUE(zip.isOpen()) << zip.getDamage();
    const std::vector<std::string> listed = zip.collectFilesOfType("zntp", "presets", -1);
    EXPECT_EQ(listed, (std::vector<std::string>{"B.zntp", "a.zntp", "c.zntp", "sub/C.zntp"}));
    EXPECT_EQ(zip.collectFilesOfType("zntp", "presets/", -1), listed);
    for (const std::string& name : listed)
        EXPECT_TRUE(zip.readsAsItself("presets/" + name)) << name;
    EXPECT_EQ(zip.load("presets/b.zntp"), "upper b") << "the name the list left out reads its case twin";
}

TEST_F(ZipFixture, EntriesBeyondTheirLimitsAreRefusedBeforeInflating)
{
    CraftedEntry encrypted = craftedEntry("secret.txt", "hidden");
    encrypted.flags = 1;
    CraftedEntry imploded = craftedEntry("old.txt", "imploded", 0);
    imploded.method = 6;
    CraftedEntry outside = craftedEntry("outside.txt", "abc");
    outside.listedStoredSize = 1 << 20;
    CraftedEntry huge = craftedEntry("huge.bin", std::string(4096, 'h'), 0);
    huge.size = 1ull << 30;
    const struct
    {
        const char* what;
        CraftedEntry entry;
        const char* why; ///< empty: the entry reads
    } cases[] = {
        {"8 MiB of zeros in about 8 kB", V3Test::zeroBombEntry("bomb.bin", 8u << 20), "times its stored size, more than 100 times"},
        {"1 MiB of zeros, below the ratio's floor", V3Test::zeroBombEntry("floor.bin", 1u << 20), ""},
        {"1000 zeros", V3Test::zeroBombEntry("few.bin", 1000), ""},
        {"a stated 1 GiB", huge, "it inflates to 1073741824 bytes, more than the 268435456 one entry may"},
        {"encrypted", encrypted, "it is encrypted"},
        {"imploded", imploded, "it uses an unsupported compression method (6)"},
        {"data past the directory", outside, "lies outside the archive's data"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        V3Test::writeFile(path, craftZip({c.entry, craftedEntry("good.txt", "good")}));
        ZipFileSystem zip(path, false);
        ASSERT_TRUE(zip.isOpen()) << zip.getDamage();
        EXPECT_EQ(zip.declaredSize(zip.findEntry(c.entry.name)), static_cast<std::int64_t>(c.entry.size));
        std::string data, why;
        const bool read = zip.extract(zip.findEntry(c.entry.name), data, &why);
        if (std::string(c.why).empty())
        {
            EXPECT_TRUE(read) << why;
            EXPECT_EQ(data.size(), c.entry.size);
            EXPECT_EQ(zip.getDamage(), "");
        }
        else
        {
            EXPECT_FALSE(read);
            EXPECT_TRUE(data.empty());
            EXPECT_TRUE(contains(why, c.why)) << why;
            EXPECT_TRUE(contains(zip.getDamage(), "\"" + c.entry.name + "\"")) << zip.getDamage();
            EXPECT_TRUE(contains(zip.getDamage(), c.why)) << zip.getDamage();
        }
        EXPECT_EQ(zip.load("good.txt"), "good");
    }
}

// An entry whose data inflate past the size its headers state is stopped at that size, so it
// never takes more memory than it declared, and says why; each read alike.
TEST_F(ZipFixture, AnEntryInflatingPastItsStatedSizeStopsThere)
{
    CraftedEntry longer = craftedEntry("longer.txt", std::string(200000, 'l'));
    longer.size = 1000;
    V3Test::writeFile(path, craftZip({longer, craftedEntry("good.txt", "good")}));
    ZipFileSystem zip(path, false);
    ASSERT_TRUE(zip.isOpen()) << zip.getDamage();
    for (int read = 0; read < 2; ++read)
    {
        std::string data, why;
        EXPECT_FALSE(zip.extract(zip.findEntry("longer.txt"), data, &why));
        EXPECT_EQ(why, "its data is damaged (it inflates past its stated size)");
        EXPECT_TRUE(data.empty());
    }
    EXPECT_EQ(zip.load("good.txt"), "good");
}

// Each entry is charged to its archive's budget at its first read, before inflating: eight
// entries stating 256 MiB each take the whole budget, and a ninth is refused for it. (Their data
// is cut short, so nothing of the gigabytes is inflated.) A second read charges nothing more.
TEST_F(ZipFixture, OneArchiveInflatesAtMostItsBudget)
{
    std::vector<CraftedEntry> entries;
    for (int i = 0; i < 9; ++i)
    {
        CraftedEntry e = craftedEntry("part-" + std::to_string(i) + ".bin", std::string(2750000, 'p'), 0);
        e.size = ZipFileSystem::kMaxEntrySize;
        entries.push_back(e);
    }
    V3Test::writeFile(path, craftZip(entries));
    ZipFileSystem zip(path, false);
    ASSERT_TRUE(zip.isOpen()) << zip.getDamage();
    ASSERT_EQ(8 * ZipFileSystem::kMaxEntrySize, ZipFileSystem::kMaxArchiveInflation);
    std::string data, why;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE(zip.extract(i, data, &why));
        EXPECT_TRUE(contains(why, "damaged")) << i << ": " << why;
    }
    EXPECT_FALSE(zip.extract(0, data, &why));
    EXPECT_TRUE(contains(why, "damaged")) << "read again: " << why;
    EXPECT_FALSE(zip.extract(8, data, &why));
    EXPECT_TRUE(contains(why, "past the 2147483648 bytes it may inflate in all")) << why;
}

// An archive or container path that names a FIFO once blocked its reader until a writer came.
TEST_F(ZipFixture, AnArchiveOrContainerThatIsAFifoIsRefusedAtOnce)
{
    const std::string fifo = tmp / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    V3Test::HangGuard guard("opening a FIFO as an archive");
    ZipFileSystem zip(fifo, false);
    EXPECT_FALSE(zip.isOpen());
    EXPECT_EQ(zip.getDamage(), "\"" + fifo + "\" is a FIFO, not a regular file");
    VirtualFileSystem container(fifo);
    EXPECT_EQ(container.entryCount(), 0u);
    EXPECT_EQ(container.load("a.txt"), "");
}
