#include "ModernAnalogV2SettingsFixture.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Mav2PatternsTests
{
using namespace Olvex::J5M;
using Rows = ModernAnalogV2Parameters;
namespace fs = std::filesystem;

/** An engine whose pattern files live in a fresh folder with bank "Bank A" for both Mod LFOs. */
class ModernAnalogV2PatternsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = V3Test::testTemp() /
               ("v3_mav2_lfo_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(root);
        fs::create_directories(root / "LFO" / "Bank A");
        const std::string folder = root.string();
        ASSERT_TRUE(e.patterns.setFolder(folder.c_str(), static_cast<std::int64_t>(folder.size() + 1)));
        ASSERT_TRUE(e.patterns.setBankName(0, "Bank A", 7, e.settings));
        ASSERT_TRUE(e.patterns.setBankName(1, "Bank A", 7, e.settings));
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root;
    Mav2Test::Engine e;
};

// Lines are limited to the Mod LFO's own 36 rows: n = 40 would reach row 189 (Mod2SpeedDrift).
TEST_F(ModernAnalogV2PatternsTest, LoadSetsOnlyTheModLfoOwnRows)
{
    write(root / "LFO" / "Bank A" / "Pump.lfo",
          "Param 0: 0.2\nParam 6: 0.5\nParam 7: 0.25\nParam 40: 0.9\nParam 36: 0.9\nParam -1: 0.5\n"
          "nonsense\nParam 3: -1\n");
    const float driftBefore = e.values[189];
    const float loopEndBefore = e.values[152];
    e.setItem(Rows::mod1Preset, 4, 17); // "Pump" in bank A
    EXPECT_FLOAT_EQ(e.values[149], 0.2f);  // Mod1NumSteps
    EXPECT_FLOAT_EQ(e.values[155], 0.5f);  // Mod1Step2Length
    EXPECT_FLOAT_EQ(e.values[156], 0.25f); // Mod1Step2Shape
    EXPECT_EQ(e.values[189], driftBefore) << "n = 40 is another Mod LFO's row";
    EXPECT_EQ(e.values[152], loopEndBefore) << "a value of -1 is skipped";
    EXPECT_FLOAT_EQ(e.values[Rows::mod1Preset], 0.25f) << "the load is a recall: the preset stays";
    EXPECT_FALSE(e.recalling) << "the recall flag is restored";
    EXPECT_FLOAT_EQ(e.settings.modLfos[0].values[149 - 141], 0.2f);
}

TEST_F(ModernAnalogV2PatternsTest, TheBankChoosesTheItemNames)
{
    ASSERT_TRUE(e.patterns.setBankName(1, "Bank B", 7, e.settings));
    EXPECT_FALSE(e.settings.modLfoBankA[1]);
    write(root / "LFO" / "Bank B" / "C.lfo", "Param 1: 0.5\n");
    e.setItem(Rows::mod2Preset, 3, 17); // "C" of PresetB
    EXPECT_FLOAT_EQ(e.values[194], 0.5f); // Mod2LoopMode
    EXPECT_EQ(e.patterns.path(1, "C"), (root / "LFO" / "Bank B" / "C.lfo").string());
}

TEST_F(ModernAnalogV2PatternsTest, MissingFileChangesNothing)
{
    const float before = e.values[149];
    bool recall = false;
    EXPECT_FALSE(e.patterns.load(0, "Sine", e, recall));
    EXPECT_EQ(e.values[149], before);
    EXPECT_FALSE(recall);
    ModernAnalogV2Patterns empty;
    EXPECT_EQ(empty.path(0, "Sine"), "") << "no folder and no bank: no file";
}

// No pattern file is larger than 1 MiB: one past it is refused whole, its lines unread, while
// one at the size still loads.
TEST_F(ModernAnalogV2PatternsTest, APatternFilePast1MiBChangesNothing)
{
    const std::string line = "Param 0: 0.2\n";
    const std::size_t limit = std::size_t{1} << 20;
    for (const std::size_t size : {limit + 1, limit})
    {
        SCOPED_TRACE(size);
        write(root / "LFO" / "Bank A" / "Pump.lfo", line + std::string(size - line.size() - 1, ' ') + "\n");
        e.values[149] = 0.75f;
        e.setItem(Rows::mod1Preset, 4, 17); // "Pump" in bank A
        EXPECT_FLOAT_EQ(e.values[149], size <= limit ? 0.2f : 0.75f);
    }
}

// The save writes the 36 rows as "Param %d: %f" lines to the file the loader reads.
TEST_F(ModernAnalogV2PatternsTest, SaveWritesWhatTheLoaderReads)
{
    for (int n = 0; n <= 35; ++n)
        e.values[193 + n] = static_cast<float>(n) / 40.0f;
    ASSERT_TRUE(e.patterns.save(1, 1, e));
    const fs::path file = root / "LFO" / "Bank A" / "User B.lfo";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    const std::string text = read(file);
    EXPECT_EQ(text.rfind("Param 0: 0.000000\nParam 1: 0.025000\n", 0), 0u) << text;
    EXPECT_NE(text.find("Param 35: 0.875000\n"), std::string::npos);
    EXPECT_EQ(text.find("Param 36"), std::string::npos);

    Mav2Test::Engine other;
    const std::string folder = root.string();
    ASSERT_TRUE(other.patterns.setFolder(folder.c_str(), static_cast<std::int64_t>(folder.size())));
    ASSERT_TRUE(other.patterns.setBankName(0, "Bank A", 6, other.settings));
    other.setItem(Rows::mod1Preset, 10, 17); // "User B"
    for (int n = 0; n <= 35; ++n)
        EXPECT_NEAR(other.values[149 + n], static_cast<float>(n) / 40.0f, 1e-6f) << n;

    EXPECT_FALSE(e.patterns.save(0, 8, e));
    EXPECT_FALSE(e.patterns.save(0, -1, e));
    ASSERT_TRUE(e.patterns.setBankName(0, "No Such Bank", 13, e.settings));
    EXPECT_FALSE(e.patterns.save(0, 0, e)) << "a missing bank folder fails";
    EXPECT_FALSE(fs::exists(root / "LFO" / "No Such Bank"));
}

// A refused name answers false and keeps the name held before.
TEST_F(ModernAnalogV2PatternsTest, RefusesNamesThatLeaveTheirFolder)
{
    const std::string long127(127, 'b'), long128(128, 'b');
    struct Case
    {
        const char* text;
        std::int64_t size;
        const char* what;
    };
    const Case refused[] = {{"..", 3, "parent"},         {".", 2, "dot"},        {"a/b", 4, "separator"},
                            {"a\\b", 4, "backslash"},    {"/abs", 5, "absolute"}, {"", 1, "empty"},
                            {nullptr, 4, "no data"},     {"x", 0, "no size"},     {long128.c_str(), 129, "128 characters"}};
    for (const auto& c : refused)
    {
        EXPECT_FALSE(e.patterns.setBankName(0, c.text, c.size, e.settings)) << c.what;
        EXPECT_STREQ(e.patterns.bankName(0), "Bank A") << c.what;
        EXPECT_TRUE(e.settings.modLfoBankA[0]) << c.what;
    }
    EXPECT_FALSE(e.patterns.setBankName(2, "Bank A", 7, e.settings));
    EXPECT_TRUE(e.patterns.setBankName(0, long127.c_str(), 128, e.settings));
    EXPECT_EQ(e.patterns.bankName(0), long127);
    EXPECT_FALSE(e.settings.modLfoBankA[0]);

    const std::string folder = root.string();
    const std::string long1023(1023, 'f'), long1024(1024, 'f');
    const Case refusedFolders[] = {{"a/../b", 7, "parent component"}, {"..", 3, "parent"},
                                   {"", 1, "empty"},                  {long1024.c_str(), 1025, "1024 characters"}};
    for (const auto& c : refusedFolders)
    {
        EXPECT_FALSE(e.patterns.setFolder(c.text, c.size)) << c.what;
        EXPECT_EQ(e.patterns.folder(), folder) << c.what;
    }
    EXPECT_TRUE(e.patterns.setFolder(long1023.c_str(), 1024));
    EXPECT_EQ(e.patterns.folder(), long1023);
}
} // namespace Mav2PatternsTests
