#include "dsp/synths/voices/PatternLines.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace patternLinesTest
{
using namespace Olvex::J5M;
namespace fs = std::filesystem;

std::map<int, float> readAll(const std::string& text, int offset, int first, int last)
{
    std::map<int, float> rows;
    PatternLines::read(
        text, offset, first, last, [](void* c, std::int32_t row, float v) { (*static_cast<std::map<int, float>*>(c))[row] = v; },
        &rows);
    return rows;
}

TEST(PatternLines, ParsesTheFormatAndSkipsEverythingElse)
{
    const struct
    {
        const char* line;
        bool ok;
        int index;
        float value;
    } cases[] = {
        {"Param 1: 0.47", true, 1, 0.47f},   {"Param 12:0.5", true, 12, 0.5f},     {"  Param  3 :  1", true, 3, 1.0f},
        {"Param 0: -0.5", true, 0, -0.5f},   {"Param 5", false, 0, 0},             {"Param 5:", false, 0, 0},
        {"Param -1: 0.5", false, 0, 0},      {"Param 2: -1", false, 0, 0},         {"param 2: 0.5", false, 0, 0},
        {"Param x: 0.5", false, 0, 0},       {"Param 2: nan", false, 0, 0},        {"", false, 0, 0},
        {"Param 99999999999: 1", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::int32_t i = -7;
        float v = -7.0f;
        EXPECT_EQ(PatternLines::parseLine(c.line, c.line + std::strlen(c.line), i, v), c.ok) << c.line;
        if (c.ok)
        {
            EXPECT_EQ(i, c.index) << c.line;
            EXPECT_FLOAT_EQ(v, c.value) << c.line;
        }
    }
}

TEST(PatternLines, RowOffsetsAndRangesOfEachFileKind)
{
    const std::string text = "Param 0: 0.1\nParam 1: 0.2\r\nParam 50: 0.3\nbroken\nParam 200: 0.4";
    const struct
    {
        int offset, first, last;
        std::map<int, float> rows;
        const char* what;
    } cases[] = {
        {23, 23, 228, {{23, 0.1f}, {24, 0.2f}, {73, 0.3f}, {223, 0.4f}}, "step sequencer (.sts)"},
        {17, 17, 67, {{17, 0.1f}, {18, 0.2f}, {67, 0.3f}}, "drum kit layer (.adss)"},
        {149, 149, 192, {{149, 0.1f}, {150, 0.2f}}, "Mod LFO 1 pattern (.lfo)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAll(text, c.offset, c.first, c.last), c.rows) << c.what;
}

TEST(PatternLines, WritesSixDecimalsWhateverTheLocaleAndReplacesWhole)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string text = PatternLines::format(
        23, 23, 25, [](void*, std::int32_t row) { return row == 24 ? 0.25f : (row == 25 ? NAN : 1.0f / 3.0f); }, nullptr);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "Param 0: 0.333333\nParam 1: 0.250000\nParam 2: 0.000000\n") << (comma ? "under a comma locale" : "");

    const fs::path dir = V3Test::testTemp() / ("v3_pattern_lines_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "p.sts";
    std::ofstream(file) << "old contents that are longer than the new ones, which must all go\n";
    ASSERT_TRUE(PatternLines::writeFile(file.string(), 23, 23, 24, [](void*, std::int32_t) { return 0.5f; }, nullptr));
    std::ifstream in(file);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, "Param 0: 0.500000\nParam 1: 0.500000\n");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_FALSE(PatternLines::writeFile((dir / "no" / "such" / "x.sts").string(), 23, 23, 24,
                                         [](void*, std::int32_t) { return 0.5f; }, nullptr));
    bool called = false;
    EXPECT_FALSE(PatternLines::readFile((dir / "missing.sts").string(), 23, 23, 228,
                                        [](void* c, std::int32_t, float) { *static_cast<bool*>(c) = true; }, &called));
    EXPECT_FALSE(called);
    // A FIFO named like a pattern file is refused at once; it once held the load for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.sts").c_str(), 0600), 0);
    EXPECT_FALSE(PatternLines::readFile((dir / "pipe.sts").string(), 23, 23, 228,
                                        [](void* c, std::int32_t, float) { *static_cast<bool*>(c) = true; }, &called));
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.sts"));
    fs::remove_all(dir);
}
} // namespace patternLinesTest
