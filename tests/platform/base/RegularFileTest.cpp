// The one opener of content files: regular files (and links to them) open; a FIFO, a device, a
// socket or a folder is refused at once with what it is, where an open would have waited for a
// writer or read without end.

#include "platform/base/RegularFile.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

namespace fs = std::filesystem;

namespace
{
struct RegularFileTest : ::testing::Test
{
    fs::path dir;
    void SetUp() override
    {
        dir = V3Test::testTemp() / ("v3-regular-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "file.txt") << "content";
    }
    void TearDown() override { fs::remove_all(dir); }
};

/** A Unix-domain socket bound at path (closed again: the node stays). Bound by its name from
    inside its folder, since a socket's path is held to 107 bytes. */
bool makeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.filename().string().size() >= sizeof(address.sun_path))
        return false;
    std::strcpy(address.sun_path, path.filename().c_str());
    const fs::path previous = fs::current_path();
    fs::current_path(path.parent_path());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    fs::current_path(previous);
    ::close(fd);
    return bound;
}
} // namespace

TEST_F(RegularFileTest, OnlyRegularFilesOpenAndNothingElseBlocks)
{
    const struct
    {
        const char* kind;
        std::function<bool(const fs::path&)> make; ///< false: cannot be made here
        const char* why;                           ///< empty: it opens
    } cases[] = {
        {"regular file", [](const fs::path& p) { std::ofstream(p) << "content"; return true; }, ""},
        {"link to a regular file", [&](const fs::path& p) { fs::create_symlink(dir / "file.txt", p); return true; }, ""},
        {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "is a FIFO, not a regular file"},
        {"link to a FIFO", [&](const fs::path& p) {
             return ::mkfifo((dir / "fifo-target").c_str(), 0600) == 0 && (fs::create_symlink(dir / "fifo-target", p), true);
         }, "is a FIFO, not a regular file"},
        {"private null device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "is a device, not a regular file"},
        {"socket", makeSocket, "is a socket, not a regular file"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "is a folder, not a regular file"},
        {"nothing", [](const fs::path&) { return true; }, "No such file or directory"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const fs::path path = dir / ("node-" + std::to_string(index++));
        if (!c.make(path))
        {
            std::cout << "[ NOTE     ] " << c.kind << " cannot be made here: " << std::strerror(errno) << "\n";
            continue;
        }
        V3Test::HangGuard guard(std::string("opening a ") + c.kind);
        std::string why, text;
        std::FILE* file = Tolvane::openRegularFile(path.string(), "rb", &why);
        EXPECT_EQ(file != nullptr, std::string(c.why).empty()) << why;
        if (file != nullptr)
            std::fclose(file);
        else
            EXPECT_EQ(why, c.why);
        EXPECT_EQ(Tolvane::readRegularFile(path.string(), 100, text, &why), std::string(c.why).empty()) << why;
        EXPECT_EQ(text, std::string(c.why).empty() ? "content" : "");
        // Write modes refuse the same nodes, and never replace them.
        file = Tolvane::openRegularFile(path.string(), "r+b", &why);
        if (file != nullptr)
            std::fclose(file);
        EXPECT_EQ(file != nullptr, std::string(c.why).empty()) << why;
    }
}

TEST_F(RegularFileTest, AWholeReadStopsAtItsLimitAndACreatingModeMakesTheFile)
{
    std::string text, why;
    EXPECT_TRUE(Tolvane::readRegularFile((dir / "file.txt").string(), 7, text, &why)) << why;
    EXPECT_EQ(text, "content");
    EXPECT_FALSE(Tolvane::readRegularFile((dir / "file.txt").string(), 6, text, &why));
    EXPECT_EQ(why, "is larger than 6 bytes");
    EXPECT_EQ(text, "");

    std::FILE* made = Tolvane::openRegularFile((dir / "new.txt").string(), "wb", &why);
    ASSERT_NE(made, nullptr) << why;
    EXPECT_GE(std::fputs("made", made), 0);
    std::fclose(made);
    EXPECT_TRUE(Tolvane::readRegularFile((dir / "new.txt").string(), 100, text, &why));
    EXPECT_EQ(text, "made");
}
