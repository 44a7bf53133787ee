#include "kernel/AtomicFile.h"
#include "kernel/JsonObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        dir = fs::temp_directory_path() / ("v3-atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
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

TEST_F(AtomicFileTest, JsonFilesAreWrittenAtomically)
{
    const auto target = dir / "state.json";
    std::ofstream(target) << "{\"kept\":1}";
    AtomicFileWriter::simulateFullDiskAfterForTests(2);
    EXPECT_EQ(Tolvane::JsonText::writeFile(target.string(), "{\"new\":2}"), Tolvane::JsonText::FileResult::ioError);
    EXPECT_EQ(slurp(target), "{\"kept\":1}");
    AtomicFileWriter::simulateFullDiskAfterForTests(-1);
    EXPECT_EQ(Tolvane::JsonText::writeFile(target.string(), "{\"new\":2}"), Tolvane::JsonText::FileResult::ok);
    EXPECT_EQ(slurp(target), "{\"new\":2}");
}

TEST_F(AtomicFileTest, DevicesAreWrittenInPlaceAndLinksKeepPointingAtTheNewFile)
{
    // A device is a stream, never replaced: "/dev/full" stays a device and the failure is reported.
    std::string error;
    EXPECT_FALSE(Tolvane::writeFileAtomically("/dev/full", "x", &error));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(Tolvane::writeFileAtomically("/dev/null", "x"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const auto real = dir / "real.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, dir / "link.txt");
    ASSERT_TRUE(Tolvane::writeFileAtomically((dir / "link.txt").string(), "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(slurp(real), "new");
}
