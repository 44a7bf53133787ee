#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef V3_J5LIST_PATH
namespace
{
TEST(J5List, PrintsTheTableAndRefusesUnknownIds)
{
    V3Test::TempFolder tmp;
    const struct
    {
        std::string arguments;
        int code;
        std::vector<std::string> expected; // in stdout for success, stderr otherwise
        std::vector<std::string> absent;   // not in stdout
    } cases[] = {
        {"--help", 0, {"Usage: j5list"}, {}},
        {"",
         0,
         {"  1  @J5AmpSimulator ", "Animated Reverb", "0x1816", " 77  @J5VolumeMods ", "DiffusorDelay "},
         {"0.1  no\n"}}, // every row has its effect
        {"@J5DiffusorDelayMKII", 0, {" 12  @J5DiffusorDelayMKII", "0x1016  0.1  yes  params 14 "}, {"@J5AmpSimulator"}},
        {"@J5Nope", 1, {"unknown module id \"@J5Nope\""}, {}},
        {"@J5Chorus @J5Nope", 1, {"unknown module id \"@J5Nope\""}, {}},
        {"--bogus", 2, {"unknown option --bogus"}, {}},
        {"--id", 2, {"--id needs a module id"}, {}},
        {"--id @J5Nope", 1, {"unknown module id \"@J5Nope\""}, {}},
        // A registered effect: its parameters and a noise render at both rates, allocation-free.
        {"--id @J5Compressor",
         0,
         {"  5  @J5Compressor ", "yes  params 17 \"Mode\"", "  44100: peak ", "  48000: peak ", "nonfinite 0 allocs 0  48000"},
         {"@J5Chorus", "allocs 0  44100"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const V3Test::ToolRun r = V3Test::runToolLine(tmp, V3_J5LIST_PATH, c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& text : c.expected)
            EXPECT_NE((c.code == 0 ? r.out : r.err).find(text), std::string::npos) << text << "\n" << r.out << r.err;
        for (const std::string& text : c.absent)
            EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    }
    // Every row once.
    const V3Test::ToolRun all = V3Test::runToolLine(tmp, V3_J5LIST_PATH, "");
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 77);
}

TEST(J5List, AFullOutputIsAnError)
{
    V3Test::TempFolder tmp;
    if (const auto r = V3Test::runToolOnAFullDisk(tmp, V3_J5LIST_PATH, {}))
        EXPECT_NE(r->code, 0);
}
} // namespace
#endif
