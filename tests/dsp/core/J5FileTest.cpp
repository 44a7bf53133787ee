#include "dsp/core/J5File.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace Olvex::J5M;

namespace
{
/** A fresh folder under the tests' scratch space, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder()
    {
        const char* base = std::getenv("V3_TEST_TMP");
        folder = std::filesystem::path(base ? base : "/tmp") / ("j5file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
    }
    ~ScratchFolder() { std::filesystem::remove_all(folder); }

    std::string file(const std::string& name, std::size_t bytes) const
    {
        const auto path = (folder / name).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < bytes; ++i)
            out.put(static_cast<char>(i));
        return path;
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    static inline int counter = 0;
};
} // namespace

TEST(J5File, OpensReadsAndClampsToTheEnd)
{
    ScratchFolder scratch;
    EXPECT_EQ(openFile(scratch.path("missing.wav").c_str(), 0), nullptr);
    // A FIFO named like a sample once held the read until a writer came: refused at once.
    ASSERT_EQ(::mkfifo(scratch.path("pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(openFile(scratch.path("pipe.wav").c_str(), 0), nullptr);

    std::unique_ptr<J5File> created(openFile(scratch.path("new.bin").c_str(), 1));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->size(), 0);
    created.reset();
    EXPECT_TRUE(std::filesystem::exists(scratch.path("new.bin")));

    std::unique_ptr<J5File> file(openFile(scratch.file("f.bin", 120).c_str(), 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 120);
    ASSERT_TRUE(file->seek(90));
    std::uint8_t buffer[100];
    EXPECT_EQ(file->read(buffer, 100), 30);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(file->position(), 120);
    EXPECT_EQ(file->read(buffer, 100), 0);
}

TEST(J5File, ReadWholeFileFromAnOffset)
{
    ScratchFolder scratch;
    std::unique_ptr<J5File> file(openFile(scratch.file("f.bin", 100).c_str(), 0));
    ASSERT_NE(file, nullptr);
    std::int64_t size = 0;
    auto block = readWholeFile(file.get(), &size, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 90);
    EXPECT_EQ(block[0], 10);
    EXPECT_EQ(block[89], 99);

    size = 0;
    EXPECT_EQ(readWholeFile(file.get(), &size, 100), nullptr);
    EXPECT_EQ(size, 0);
    size = 0; // a negative offset needs a positive size
    EXPECT_EQ(readWholeFile(file.get(), &size, -1), nullptr);
    size = 200; // more than the file holds: a short read is a failure
    EXPECT_EQ(readWholeFile(file.get(), &size, 0), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(J5File, MakeUniqueFileName)
{
    ScratchFolder scratch;
    char path[512];
    std::snprintf(path, sizeof(path), "%s", scratch.path("a.wav").c_str());
    EXPECT_TRUE(makeUniqueFileName(path, sizeof(path)));
    EXPECT_EQ(std::string(path), scratch.path("a.wav")) << "a free name stays";

    scratch.file("a.wav", 1);
    scratch.file("a.1.wav", 1);
    EXPECT_TRUE(makeUniqueFileName(path, sizeof(path)));
    EXPECT_EQ(std::string(path), scratch.path("a.2.wav"));

    std::snprintf(path, sizeof(path), "%s", scratch.file("take", 1).c_str());
    EXPECT_TRUE(makeUniqueFileName(path, sizeof(path)));
    EXPECT_EQ(std::string(path), scratch.path("take.1")) << "no extension: the suffix goes at the end";

    // A dot in a folder name is not the file's extension.
    std::filesystem::create_directories(scratch.path("dir.v2"));
    std::snprintf(path, sizeof(path), "%s", scratch.file("dir.v2/take", 1).c_str());
    EXPECT_TRUE(makeUniqueFileName(path, sizeof(path)));
    EXPECT_EQ(std::string(path), scratch.path("dir.v2/take.1"));

    // A buffer without room for the suffix is refused, never overrun.
    const std::string taken = scratch.path("a.wav");
    std::vector<char> tight(taken.c_str(), taken.c_str() + taken.size() + 1);
    EXPECT_FALSE(makeUniqueFileName(tight.data(), static_cast<int>(tight.size())));
}

TEST(J5File, DefaultPathHandlerAndReplaceableFactories)
{
    ScratchFolder scratch;
    const std::string existing = scratch.file("x.bin", 4);
    std::unique_ptr<J5PathHandler> handler(createPathHandler(nullptr));
    ASSERT_NE(handler, nullptr);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s", existing.c_str());
    EXPECT_EQ(handler->resolvePath(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer), existing);
    EXPECT_EQ(handler->lookupVariable("%Session"), nullptr);
    std::unique_ptr<J5File> opened(handler->openFile(existing.c_str()));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->size(), 4);

    static int calls = 0;
    setFileFactory([](const char*, int) -> J5File* {
        ++calls;
        return nullptr;
    });
    EXPECT_EQ(handler->openFile(existing.c_str()), nullptr);
    EXPECT_EQ(calls, 1);
    setFileFactory(nullptr);
    std::unique_ptr<J5File> again(openFile(existing.c_str(), 0));
    EXPECT_NE(again, nullptr);
}

TEST(J5File, MemoryFileReadsWithinItsBytes)
{
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    J5MemoryFile file(bytes, 5);
    std::uint8_t out[8] = {};
    EXPECT_TRUE(file.seek(3));
    EXPECT_EQ(file.read(out, 8), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_FALSE(file.seek(6));
    EXPECT_EQ(file.read(out, 1), 0);
    EXPECT_FALSE(file.write(out, 1));
}
