#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "tests/engine/content/ContentTestSupport.h"

#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using namespace Znt;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

/** A container in a temp folder, with a folder file system beside it to take sources from. */
class ContainerFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VirtualFileSystem::createContainer(path)); }

    /** Appends data under name through a source file. */
    bool add(VirtualFileSystem& container, const std::string& name, const std::string& data, std::uint8_t flags = 0)
    {
        V3Test::writeFile(tmp / "source.bin", data);
        return container.copyFrom(folder, "source.bin", name, flags);
    }

    TempFolder tmp;
    PhysicalFileSystem folder{tmp.str()};
    std::string path = tmp / "data.zntz";
};

/** A source that reports more bytes than it delivers. */
class ShortSource : public FileSystem::Handle
{
public:
    bool open(const std::string&, unsigned) override { return true; }
    void close() override {}
    bool seek(std::int32_t offset, int origin) override
    {
        position = origin == 2 ? 100 - offset : offset;
        return true;
    }
    std::size_t read(void* buffer, std::size_t, std::size_t count) override
    {
        const std::size_t n = std::min<std::size_t>(count, position < 40 ? 40 - static_cast<std::size_t>(position) : 0);
        std::memset(buffer, 's', n);
        position += static_cast<std::int64_t>(n);
        return n;
    }
    std::size_t write(const void*, std::size_t, std::size_t) override { return 0; }
    std::int64_t tell() override { return position; }
    bool isEof() override { return position >= 40; }

private:
    std::int64_t position = 0;
};
} // namespace

TEST_F(ContainerFixture, NewContainerIsTheBareHeader)
{
    EXPECT_EQ(V3Test::readFile(path), V3Test::containerHeader());
    const std::string header = V3Test::readFile(path);
    ASSERT_EQ(header.size(), 48u);
    EXPECT_EQ(header.substr(0, 4), "!ZNT");
    EXPECT_EQ(u32At(header, 4), 1u);
    VirtualFileSystem container(path);
    EXPECT_EQ(container.entryCount(), 0u);
    EXPECT_TRUE(V3Test::enumerate(container, "", -1).empty());
    EXPECT_FALSE(container.isFile("x"));
}

TEST_F(ContainerFixture, AppendedEntryHasTheDocumentedLayout)
{
    VirtualFileSystem container(path);
    const auto now = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
    ASSERT_TRUE(add(container, "dir/name.txt", "hello"));
    const std::string bytes = V3Test::readFile(path);
    const std::string name = "dir/name.txt";
    ASSERT_EQ(bytes.size(), 48u + 19u + name.size() + 5u);
    const std::uint32_t key = u32At(bytes, 48);
    EXPECT_LT(key - now, 10000u); // the time in milliseconds, low 32 bits
    EXPECT_EQ(u32At(bytes, 52), 0u);
    EXPECT_EQ(u32At(bytes, 56), key ^ VirtualFileSystem::kEntryCheck);
    EXPECT_EQ(static_cast<unsigned char>(bytes[60]) | (static_cast<unsigned char>(bytes[61]) << 8), name.size());
    const std::string storedName = bytes.substr(62, name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(storedName[i]),
                  static_cast<unsigned char>(name[i]) ^ ((key >> (8 * (i % 4))) & 0xFF));
    EXPECT_EQ(bytes[62 + name.size()], 0);
    EXPECT_EQ(u32At(bytes, 63 + name.size()), 5u);
    EXPECT_EQ(bytes.substr(67 + name.size()), "hello");

    VirtualFileSystem::EntryInfo info;
    ASSERT_TRUE(VirtualFileSystem(path).getEntryInfo(name, info));
    EXPECT_EQ(info.dataOffset, static_cast<std::int64_t>(67 + name.size()));
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.flags, 0);
}

TEST_F(ContainerFixture, EveryByteValueReadsBackUnderEachScramble)
{
    const std::string data = V3Test::allByteValues(256 * 3 + 17);
    const std::string name = "bytes.bin";
    const auto table = VirtualFileSystem::buildPermutation(name, static_cast<std::uint32_t>(data.size()));
    const struct
    {
        std::uint8_t flags;
        const char* how;
    } cases[] = {{0, "plain"}, {1, "xor"}, {2, "permute"}, {3, "xor"}, {0xF2, "permute"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.flags));
        ASSERT_TRUE(VirtualFileSystem::createContainer(path));
        VirtualFileSystem container(path);
        ASSERT_TRUE(add(container, name, data, c.flags));
        const std::string stored = V3Test::readFile(path).substr(48 + 19 + name.size());
        ASSERT_EQ(stored.size(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            const auto b = static_cast<unsigned char>(data[i]);
            const unsigned expected = std::string(c.how) == "xor"       ? b ^ VirtualFileSystem::kDataKey
                                      : std::string(c.how) == "permute" ? table[b]
                                                                        : b;
            ASSERT_EQ(static_cast<unsigned char>(stored[i]), expected) << i;
        }
        EXPECT_EQ(container.readWholeFile(name, false), data);
        EXPECT_EQ(VirtualFileSystem(path).readWholeFile(name, false), data);

        // Whole elements only, and reads go on from a seek.
        std::unique_ptr<FileSystem::Handle> handle(container.openHandle(name, FileSystem::kOpenWholeFile));
        ASSERT_TRUE(handle);
        ASSERT_TRUE(handle->seek(10, 2));
        char tail[16];
        EXPECT_EQ(handle->read(tail, 4, 4), 2u); // 10 bytes left: two whole elements
        EXPECT_EQ(std::string(tail, 8), data.substr(data.size() - 10, 8));
        EXPECT_EQ(handle->tell(), static_cast<std::int64_t>(data.size() - 2));
    }
    EXPECT_EQ(VirtualFileSystem::invertPermutation(table)[table[77]], 77);
}

TEST_F(ContainerFixture, LaterEntryOfTheSameNameWins)
{
    VirtualFileSystem container(path);
    ASSERT_TRUE(add(container, "a.json", "first"));
    ASSERT_TRUE(add(container, "b.json", "other"));
    ASSERT_TRUE(add(container, "a.json", "second", VirtualFileSystem::ScramblePermute));
    for (VirtualFileSystem* c : {&container, std::make_unique<VirtualFileSystem>(path).release()})
    {
        EXPECT_EQ(c->load("a.json"), "second");
        EXPECT_EQ(V3Test::enumerate(*c, "", -1), (std::vector<std::string>{"a.json", "b.json"}));
        if (c != &container)
            delete c;
    }
}

TEST_F(ContainerFixture, InvalidTwelveByteGroupIsPassedOver)
{
    std::string bytes = V3Test::containerHeader();
    bytes += V3Test::containerEntry("first", "1");
    V3Test::putU32(bytes, 0x11111111u); // key
    V3Test::putU32(bytes, 0);
    V3Test::putU32(bytes, 0x22222222u); // check that does not match
    bytes += V3Test::containerEntry("second", "2");
    V3Test::writeFile(path, bytes);
    VirtualFileSystem container(path);
    EXPECT_EQ(V3Test::enumerate(container, "", -1), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(container.load("second"), "2");
}

TEST_F(ContainerFixture, SeeksClampToTheEntry)
{
    VirtualFileSystem container(path);
    ASSERT_TRUE(add(container, "e", V3Test::allByteValues(100), VirtualFileSystem::ScrambleXor));
    std::unique_ptr<FileSystem::Handle> h(container.openHandle("e", FileSystem::kOpenWholeFile));
    ASSERT_TRUE(h);
    const struct
    {
        std::int32_t start, offset;
        int origin;
        std::int64_t position;
    } cases[] = {
        {0, 10, 2, 90},   {0, 150, 0, 100}, {0, -5, 0, 0},    {90, 20, 1, 100}, {0, -10, 2, 100},
        {50, -200, 1, 0}, {50, 5, 1, 55},   {50, 0, 2, 100},  {50, 3, 7, 50},   {0, 99, 0, 99},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        h->seek(c.start, 0);
        EXPECT_TRUE(h->seek(c.offset, c.origin));
        EXPECT_EQ(h->tell(), c.position);
        EXPECT_EQ(h->isEof(), c.position >= 100);
        unsigned char b = 0;
        EXPECT_EQ(h->read(&b, 1, 1), c.position < 100 ? 1u : 0u);
        if (c.position < 100)
        {
            EXPECT_EQ(b, c.position);
        }
    }
    h->close();
    EXPECT_FALSE(h->seek(0, 0));
    EXPECT_EQ(h->read(nullptr, 1, 1), 0u);
}

TEST_F(ContainerFixture, EnumerationFollowsFolderAndDepth)
{
    VirtualFileSystem container(path);
    for (const char* name : {"presets/sub/b.json", "presets/a.json", "abc/x", "ab/y", "top.json", "presetsX/z"})
        ASSERT_TRUE(add(container, name, "d"));
    using L = std::vector<std::string>;
    const struct
    {
        const char* folder;
        int depth;
        L expected;
    } cases[] = {
        {"presets", 0, {"a.json"}},
        {"presets/", 0, {"a.json"}},
        {"presets", 1, {"a.json", "sub/b.json"}},
        {"presets/", -1, {"a.json", "sub/b.json"}},
        {"ab", -1, {"y"}}, // "abc/x" and "presetsX/z" lie in other folders
        {"", 0, {"top.json"}},
        {"", 1, {"ab/y", "abc/x", "presets/a.json", "presetsX/z"}},
        {"", -1, {"ab/y", "abc/x", "presets/a.json", "presets/sub/b.json", "presetsX/z", "top.json"}},
        {"missing", -1, {}},
    };
    for (const auto& c : cases)
    {
        auto got = V3Test::enumerate(container, c.folder, c.depth);
        if (c.depth == 1 && std::string(c.folder).empty())
            std::erase(got, "top.json");
        EXPECT_EQ(got, c.expected) << c.folder << " " << c.depth;
    }
}

TEST_F(ContainerFixture, EmptyPermutedEntryBuildsItsTableFromTheNameLength)
{
    EXPECT_EQ(VirtualFileSystem::buildPermutation("empty.json", 0), VirtualFileSystem::buildPermutation("empty.json", 10));
    EXPECT_NE(VirtualFileSystem::buildPermutation("empty.json", 11), VirtualFileSystem::buildPermutation("empty.json", 10));
    VirtualFileSystem container(path);
    ASSERT_TRUE(add(container, "empty.json", "", VirtualFileSystem::ScramblePermute));
    std::unique_ptr<FileSystem::Handle> h(container.openHandle("empty.json", FileSystem::kOpenWholeFile));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->isEof());
    EXPECT_TRUE(container.isFile("empty.json"));
    EXPECT_EQ(container.load("empty.json"), "");
}

TEST_F(ContainerFixture, TruncatedContainersKeepTheEntriesReadSoFar)
{
    VirtualFileSystem container(path);
    const std::vector<std::string> names = {"a", "bb/c", "d.json"};
    for (const std::string& n : names)
        ASSERT_TRUE(add(container, n, "data of " + n, VirtualFileSystem::ScramblePermute));
    const std::string full = V3Test::readFile(path);
    const std::string cut = tmp / "cut.zntz";
    for (std::size_t length = 0; length <= full.size(); ++length)
    {
        V3Test::writeFile(cut, full.substr(0, length));
        VirtualFileSystem truncated(cut);
        const auto found = V3Test::enumerate(truncated, "", -1);
        ASSERT_LE(found.size(), names.size());
        for (std::size_t i = 0; i < found.size(); ++i)
        {
            ASSERT_EQ(found[i], names[i]) << length;
            ASSERT_EQ(truncated.load(found[i]), "data of " + names[i]) << length;
        }
    }
    VirtualFileSystem whole(cut);
    EXPECT_EQ(V3Test::enumerate(whole, "", -1), names);

    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round)
    {
        std::string garbage = V3Test::containerHeader();
        for (int i = 0; i < 400; ++i)
            garbage += static_cast<char>(random());
        V3Test::writeFile(cut, garbage);
        VirtualFileSystem noisy(cut);
        for (const std::string& n : V3Test::enumerate(noisy, "", -1))
            (void)noisy.load(n);
    }
}

namespace
{
/** The entries a container's index holds and its damage report, read in a child process that
    must finish within a deadline: an index reader that loops is reported by an assertion, never
    left to the test runner's timeout. */
struct BoundedIndex
{
    bool finished = false;
    std::vector<std::string> names;
    std::string damage;
};

BoundedIndex readIndexWithin(const std::string& path, std::chrono::milliseconds deadline)
{
    BoundedIndex result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        VirtualFileSystem container(path);
        std::string report;
        for (const std::string& n : V3Test::enumerate(container, "", -1))
            report += n + "\n";
        report += "--\n" + container.getIndexDamage();
        (void)!::write(pipeEnds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(pipeEnds[0]);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line) && line != "--";)
        result.names.push_back(line);
    result.damage = report.substr(std::min(report.size(), report.find("--\n") + 3));
    return result;
}
} // namespace

// A negative size field once sent the index reader backwards forever, and a size past the end of
// the file produced entries whose data are not there. Both end the index and say where.
TEST_F(ContainerFixture, BadSizeFieldsEndTheIndex)
{
    std::string bytes = V3Test::containerHeader();
    bytes += V3Test::containerEntry("first", "abc");
    const std::size_t loopEntry = bytes.size();
    const std::string name = "loop";
    const std::int64_t dataOffset = static_cast<std::int64_t>(loopEntry + 19 + name.size());
    bytes += V3Test::containerEntry(name, "", 0, 0x0A0B0C0Du, static_cast<std::uint32_t>(48 - dataOffset));
    bytes += V3Test::containerEntry("after", "x");
    V3Test::writeFile(path, bytes);
    const BoundedIndex looping = readIndexWithin(path, std::chrono::seconds(10));
    ASSERT_TRUE(looping.finished) << "reading the index of a container with a negative size field did not end within 10 s";
    EXPECT_EQ(looping.names, std::vector<std::string>{"first"});
    EXPECT_EQ(looping.damage, "entry \"loop\" at offset " + std::to_string(loopEntry) + " has a negative size");

    bytes = V3Test::containerHeader() + V3Test::containerEntry("first", "abc") +
            V3Test::containerEntry("long", "only ten b", 0, 0x0A0B0C0Du, 1000);
    V3Test::writeFile(path, bytes);
    VirtualFileSystem pastEnd(path);
    EXPECT_EQ(V3Test::enumerate(pastEnd, "", -1), std::vector<std::string>{"first"});
    EXPECT_FALSE(pastEnd.isFile("long"));
    EXPECT_NE(pastEnd.getIndexDamage().find("the file ends inside the data of entry \"long\""), std::string::npos)
        << pastEnd.getIndexDamage();
}

// Empty entries take 26 bytes of the file each: a 130 MB container of five million took 900 MB
// and 13 s to list. The index stops at its limit and says so; a
// name it holds may still come again (a later entry of one name wins).
TEST_F(ContainerFixture, AnIndexEndsAtItsEntryLimit)
{
    constexpr std::size_t limit = VirtualFileSystem::kMaxEntries;
    std::string bytes = V3Test::containerHeader();
    bytes.reserve(bytes.size() + (limit + 2) * 28);
    char name[16];
    for (std::size_t i = 0; i < limit; ++i)
    {
        std::snprintf(name, sizeof name, "%07zu", i);
        bytes += V3Test::containerEntry(name, "");
    }
    bytes += V3Test::containerEntry("0000000", "again");
    const std::size_t pastLimit = bytes.size();
    bytes += V3Test::containerEntry("one too many", "x");
    V3Test::writeFile(path, bytes);
    VirtualFileSystem container(path);
    EXPECT_EQ(container.entryCount(), limit);
    EXPECT_EQ(container.load("0000000"), "again");
    EXPECT_FALSE(container.isFile("one too many"));
    EXPECT_EQ(container.getIndexDamage(), "the index holds more than " + std::to_string(limit) +
                                              " entries: it ends before entry \"one too many\" at offset " +
                                              std::to_string(pastLimit));
}

// A container cut anywhere reports that it was cut and where, whatever part of an entry the cut
// falls in; one cut between entries is a smaller whole container.
TEST_F(ContainerFixture, CutContainerReportsWhereItEnds)
{
    const std::string whole = V3Test::containerHeader() + V3Test::containerEntry("first.txt", "abc") +
                              V3Test::containerEntry("second.txt", "0123456789");
    const std::size_t second = V3Test::containerHeader().size() + V3Test::containerEntry("first.txt", "abc").size();
    const std::string at = " at offset " + std::to_string(second);
    const struct
    {
        std::size_t cut;
        std::string damage;
    } cases[] = {
        {second, ""},
        {second + 5, "the file ends inside the header of an entry" + at},
        {second + 13, "the file ends inside the header of an entry" + at},
        {second + 16, "the file ends inside the name of an entry" + at},
        {second + 24, "the file ends inside the header of entry \"second.txt\"" + at},
        {whole.size() - 1, "the file ends inside the data of entry \"second.txt\"" + at + ": 9 of 10 bytes there"},
        {whole.size(), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cut);
        V3Test::writeFile(path, whole.substr(0, c.cut));
        VirtualFileSystem container(path);
        EXPECT_EQ(container.getIndexDamage(), c.damage);
        EXPECT_TRUE(container.isFile("first.txt"));
    }
}

// Creating a container on a full disk leaves the file that was there.
TEST_F(ContainerFixture, CreatingAContainerReplacesAFileOnlyWhenComplete)
{
    {
        VirtualFileSystem container(path);
        ASSERT_TRUE(add(container, "kept.txt", "kept"));
    }
    const std::string before = V3Test::readFile(path);
    Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(10);
    EXPECT_FALSE(VirtualFileSystem::createContainer(path));
    Tolvane::AtomicFileWriter::simulateFullDiskAfterForTests(-1);
    EXPECT_EQ(V3Test::readFile(path), before);
    EXPECT_EQ(V3Test::filesBelow(tmp.path), (std::vector<std::string>{"data.zntz", "source.bin"}));
    EXPECT_TRUE(VirtualFileSystem::createContainer(path));
    EXPECT_EQ(VirtualFileSystem(path).entryCount(), 0u);
}

// An empty name gives the substitution table nothing to work with.
TEST_F(ContainerFixture, PermutedEntryWithAnEmptyNameIsRefused)
{
    std::string bytes = V3Test::containerHeader();
    bytes += V3Test::containerEntry("", "abc", VirtualFileSystem::ScramblePermute);
    V3Test::writeFile(path, bytes);
    VirtualFileSystem container(path);
    ASSERT_TRUE(container.isFile(""));
    std::unique_ptr<FileSystem::Handle> h(container.createHandle());
    EXPECT_FALSE(h->open("", FileSystem::kOpenWholeFile));
    EXPECT_TRUE(VirtualFileSystem::buildPermutation("", 3) == VirtualFileSystem::buildPermutation("", 0));

    V3Test::writeFile(path, V3Test::containerHeader() + V3Test::containerEntry("", "abc", VirtualFileSystem::ScrambleXor));
    VirtualFileSystem xorOnly(path);
    EXPECT_TRUE(std::unique_ptr<FileSystem::Handle>(xorOnly.createHandle())->open("", 0));
}

// Only a file that is already a container is ever appended to.
TEST_F(ContainerFixture, AppendingNeedsAContainerHeader)
{
    V3Test::writeFile(tmp / "notes.txt", "user text, not a container");
    V3Test::writeFile(tmp / "short.zntz", V3Test::containerHeader().substr(0, 47));
    const struct
    {
        std::string file;
        bool appends;
    } cases[] = {{tmp / "notes.txt", false}, {tmp / "short.zntz", false}, {tmp / "missing.zntz", false},
                 {path, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const bool existed = fs::exists(c.file);
        const std::string before = existed ? V3Test::readFile(c.file) : "";
        std::unique_ptr<FileSystem> target(existed ? FileSystem::openPath(c.file) : new VirtualFileSystem(c.file));
        ASSERT_TRUE(target);
        EXPECT_EQ(add(static_cast<VirtualFileSystem&>(*target), "entry.txt", "appended"), c.appends);
        EXPECT_EQ(fs::exists(c.file), existed);
        if (!c.appends && existed)
        {
            EXPECT_EQ(V3Test::readFile(c.file), before);
        }
        EXPECT_EQ(target->isFile("entry.txt"), c.appends);
    }
    EXPECT_EQ(VirtualFileSystem(path).load("entry.txt"), "appended");
}

TEST_F(ContainerFixture, RefusedAppendsLeaveTheFileAsItWas)
{
    VirtualFileSystem container(path);
    ASSERT_TRUE(add(container, "kept.txt", "kept"));
    const std::string before = V3Test::readFile(path);
    const std::string refused[] = {"../escape.txt", "/abs.txt", "a/../../b", std::string("nul\0name", 8), "",
                                   std::string(70000, 'n')};
    for (const std::string& name : refused)
        EXPECT_FALSE(add(container, name, "data")) << name.substr(0, 20);

    ShortSource liar;
    EXPECT_FALSE(container.writeFileFromHandle(liar, "short.bin", 0, nullptr));
    EXPECT_FALSE(container.isFile("short.bin"));
    EXPECT_EQ(V3Test::readFile(path), before);

    // The container stays usable.
    ASSERT_TRUE(add(container, "next.txt", "next", VirtualFileSystem::ScramblePermute));
    VirtualFileSystem reread(path);
    EXPECT_EQ(V3Test::enumerate(reread, "", -1), (std::vector<std::string>{"kept.txt", "next.txt"}));
    EXPECT_EQ(reread.load("next.txt"), "next");
}

TEST_F(ContainerFixture, ContainersAreReadOnlyApartFromAppends)
{
    VirtualFileSystem container(path);
    ASSERT_TRUE(add(container, "a.txt", "abc"));
    const std::string before = V3Test::readFile(path);
    EXPECT_FALSE(container.removeFile("a.txt"));
    EXPECT_FALSE(container.renameFile("a.txt", "b.txt"));
    EXPECT_TRUE(container.createDirectory("folder"));
    EXPECT_FALSE(container.isHidden("a.txt"));
    container.save("a.txt", "changed");
    EXPECT_FALSE(container.writeWholeFile("a.txt", "changed", false));
    std::unique_ptr<FileSystem::Handle> h(container.openHandle("a.txt", FileSystem::kOpenUpdate));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->write("zz", 1, 2), 0u);
    EXPECT_EQ(V3Test::readFile(path), before);
    EXPECT_EQ(container.getPath(), path);
    EXPECT_FALSE(container.isFile("A.TXT"));
}

// The table is built with the generators' closed form; it must equal stepping them one by one.
TEST(VirtualFileSystem, SubstitutionTableMatchesStepByStepGenerators)
{
    auto reference = [](const std::string& name, std::uint32_t size) {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        const auto n = static_cast<std::uint32_t>(name.size());
        std::uint32_t h = size != 0 ? size : n;
        std::uint32_t l = n + VirtualFileSystem::kPermutationSeedOffset;
        for (std::uint32_t i = 0; i < 1024; ++i)
        {
            for (unsigned s = 0; s < static_cast<unsigned char>(name[i % n]); ++s)
            {
                h = 36969u * (h & 0xFFFFu) + (h >> 16);
                l = 18000u * (l & 0xFFFFu) + (l >> 16);
            }
            std::swap(t[h & 255u], t[l & 255u]);
        }
        return t;
    };
    constexpr std::uint32_t p = 36969u * 65536u - 1u;
    const std::uint32_t sizes[] = {0, 1, 2, 100, 65535, 65536, 0x7FFFFFFFu, p - 1, p, p + 1, p + 2, 0xFFFFFFFFu};
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round)
    {
        std::string name(1 + random() % 40, '\0');
        for (char& ch : name)
            ch = static_cast<char>(random());
        if (round == 0)
            name = std::string(3, '\xff');
        if (round == 1)
            name = std::string("\0\0", 2);
        for (std::uint32_t size : sizes)
            ASSERT_EQ(VirtualFileSystem::buildPermutation(name, size), reference(name, size)) << round << " " << size;
        const std::uint32_t size = random();
        ASSERT_EQ(VirtualFileSystem::buildPermutation(name, size), reference(name, size)) << round << " " << size;
    }
}
