#include "platform/base/AtomicFile.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PrivateDevices.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using Tolvane::AtomicFileWriter;

namespace
{
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct AtomicFileTest : ::testing::Test
{
    fs::path dir;
    void SetUp() override
    {
        dir = V3Test::testTemp() / ("v3-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                                           + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        AtomicFileWriter::simulateFullDiskAfterForTests(-1);
        fs::remove_all(dir);
    }
    [[nodiscard]] std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};
} // namespace

TEST_F(AtomicFileTest, CommitReplacesTheOldFileAndLeavesNoTemporary)
{
    const auto target = dir / "out.bin";
    std::ofstream(target) << "old";
    AtomicFileWriter writer(target.string());
    ASSERT_TRUE(writer.isOpen());
    EXPECT_TRUE(writer.write("new content"));
    EXPECT_EQ(slurp(target), "old"); // nothing visible before commit
    EXPECT_TRUE(writer.writeAt(0, "N", 1));
    ASSERT_TRUE(writer.commit()) << writer.error();
    EXPECT_EQ(slurp(target), "New content");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AFullDiskKeepsTheOldFileAndReportsWhy)
{
    const auto target = dir / "out.bin";
    std::ofstream(target) << "old";
    AtomicFileWriter::simulateFullDiskAfterForTests(4);
    AtomicFileWriter writer(target.string());
    EXPECT_TRUE(writer.write("abcd"));
    EXPECT_FALSE(writer.write("e"));
    EXPECT_FALSE(writer.commit());
    EXPECT_NE(writer.error().find("No space left on device"), std::string::npos) << writer.error();
    EXPECT_NE(writer.error().find(target.string()), std::string::npos);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AnUncommittedWriterLeavesNothing)
{
    {
        AtomicFileWriter writer((dir / "never.bin").string());
        EXPECT_TRUE(writer.write("partial"));
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AtomicFileTest, AMissingFolderOrAFolderAsTargetIsAnError)
{
    AtomicFileWriter missing((dir / "no" / "such" / "file").string());
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.commit());
    EXPECT_FALSE(missing.error().empty());

    fs::create_directories(dir / "sub");
    std::string error;
    EXPECT_FALSE(Tolvane::writeFileAtomically((dir / "sub").string(), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, DevicesAreWrittenInPlaceAndLinksKeepPointingAtTheNewFile)
{
    // A device is a stream, never replaced: a full device stays a device and the failure is
    // reported. The nodes are the test's own.
    const std::string full = (dir / "full").string(), null = (dir / "null").string();
    if (V3Test::makePrivateDevice(full, V3Test::PrivateDevice::full) &&
        V3Test::makePrivateDevice(null, V3Test::PrivateDevice::null))
    {
        std::string error;
        EXPECT_FALSE(Tolvane::writeFileAtomically(full, "x", &error));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_character_file(full));
        EXPECT_TRUE(Tolvane::writeFileAtomically(null, "x"));
        EXPECT_TRUE(fs::is_character_file(null));
    }
    else
        std::cout << "[ NOTE     ] devices not tried: " << V3Test::privateDeviceNote() << "\n";

    const auto real = dir / "real.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, dir / "link.txt");
    ASSERT_TRUE(Tolvane::writeFileAtomically((dir / "link.txt").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(slurp(real), "new");
}

// What the target is decides how it is written: a regular file or a new name gets a temporary
// file renamed over it; a link keeps pointing at the new file (a link to a file not there yet
// included); a FIFO or a device is written in place and stays what it was.
TEST_F(AtomicFileTest, EachKindOfTargetIsWrittenTheWayThatKeepsIt)
{
    const auto real = dir / "real.txt";
    std::ofstream(real) << "old";
    const struct
    {
        const char* kind;
        std::function<bool(const fs::path&)> make; ///< false: the kind cannot be made here
        std::function<bool(const fs::path&)> kept; ///< the target is still of its kind
        std::string expected;                      ///< what reading the written file gives
        fs::path written;                          ///< the file that holds the bytes
    } cases[] = {
        {"regular file", [](const fs::path& p) { std::ofstream(p) << "old"; return true; },
         [](const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }, "new", {}},
        {"new name", [](const fs::path&) { return true; },
         [](const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }, "new", {}},
        {"link to a file", [&](const fs::path& p) { fs::create_symlink(real, p); return true; },
         [](const fs::path& p) { return fs::is_symlink(p); }, "new", real},
        {"link to a missing file", [&](const fs::path& p) { fs::create_symlink("made-by-write.txt", p); return true; },
         [](const fs::path& p) { return fs::is_symlink(p); }, "new", dir / "made-by-write.txt"},
        {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(p); }, "", {}},
        {"private null device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         [](const fs::path& p) { return fs::is_character_file(p); }, "", {}},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const fs::path target = dir / ("target-" + std::to_string(index++));
        if (!c.make(target))
        {
            std::cout << "[ NOTE     ] " << c.kind << " cannot be made here: " << std::strerror(errno) << "\n";
            continue;
        }
        // A FIFO's writer needs a reader: this one holds both ends and reads what arrived.
        const int fifo = fs::is_fifo(target) ? ::open(target.c_str(), O_RDWR | O_NONBLOCK) : -1;
        std::string error;
        EXPECT_TRUE(Tolvane::writeFileAtomically(target.string(), "new", &error)) << error;
        EXPECT_TRUE(c.kept(target));
        if (fifo >= 0)
        {
            char buffer[8] = {};
            EXPECT_EQ(::read(fifo, buffer, sizeof buffer), 3);
            EXPECT_EQ(std::string(buffer), "new");
            ::close(fifo);
        }
        if (!c.expected.empty())
            EXPECT_EQ(slurp(c.written.empty() ? target : c.written), c.expected);
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// A write into a FIFO once opened it and waited for a reader: a FIFO in place of the user's
// configuration froze the host. No write waits: in place, a FIFO nobody reads fails at once;
// where streams are refused (the product's own files), a FIFO is refused even with a reader
// there, and a socket always is. Each stays what it was.
TEST_F(AtomicFileTest, NoWriteWaitsOnAFifoOrASocket)
{
    using Tolvane::StreamTargets;
    const auto fifo = dir / "pipe", socket = dir / "socket";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // Bound by its name from inside the folder: a socket's path is held to 107 bytes.
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "socket");
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        fs::current_path(previous);
        ASSERT_TRUE(bound) << std::strerror(errno);
    }
    V3Test::HangGuard guard("writing into a FIFO or a socket");
    const struct
    {
        const char* what;
        fs::path target;
        StreamTargets streams;
        bool reader; ///< a process holds the FIFO open for reading
        const char* why;
    } cases[] = {
        {"a FIFO nobody reads, in place", fifo, StreamTargets::writtenInPlace, false, ": no process reads this FIFO"},
        {"a FIFO, refused", fifo, StreamTargets::refused, false, ": it is a FIFO, not a regular file"},
        {"a read FIFO, refused", fifo, StreamTargets::refused, true, ": it is a FIFO, not a regular file"},
        {"a socket, in place", socket, StreamTargets::writtenInPlace, false, ": it is a socket, not a regular file"},
        {"a socket, refused", socket, StreamTargets::refused, false, ": it is a socket, not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        std::string error;
        EXPECT_FALSE(Tolvane::writeFileAtomically(c.target.string(), "bytes", &error, c.streams));
        EXPECT_EQ(error, "cannot write " + c.target.string() + c.why);
        if (reader >= 0)
        {
            char buffer[8];
            EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing reached the reader";
            ::close(reader);
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_EQ(entries(), 2u) << "no temporary file is left";
}
