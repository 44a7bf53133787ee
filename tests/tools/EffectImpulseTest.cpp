#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
/** name → samples, from the tool's "name: s0 s1 ..." lines. */
std::map<std::string, std::vector<double>> responses(const std::string& out)
{
    std::map<std::string, std::vector<double>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream numbers(line.substr(colon + 1));
        std::vector<double>& row = rows[line.substr(0, colon)];
        for (double x; numbers >> x;)
            row.push_back(x);
    }
    return rows;
}
} // namespace

// The chain's and the bus's routing, end to end through an instrument: branch 1 delays by 2
// samples with gain 0.5, branch 2 by 5 samples with gain -0.25. In parallel the taps add, in
// series they multiply and their delays add, with feedback the branches recirculate; the bus runs
// its effects in series whatever the mode, on the layer's signal before its pan (1 / 0.7071).
// tools/effect_impulse builds its own instrument and effects (it reads no content): the good run is
// its whole output, the malformed input a bad argument and an output that cannot be written.
TEST(EffectImpulse, PrintsEachRoutingOfChainAndBus)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_EFFECT_IMPULSE, {});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = responses(run.out);
    const double busTap = -0.125 / std::sqrt(0.5);
    const struct
    {
        const char* name;
        std::vector<double> expected;
    } cases[] = {
        {"chain parallel", {0, 0, 0.5, 0, 0, -0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"chain serial", {0, 0, 0, 0, 0, 0, 0, -0.125, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"chain feedback parallel", {0, 0, 0.25, 0, 0, -0.25, 0, 0, 0.125, 0, 0, -0.0625, 0, 0, 0.0312, 0}},
        {"chain feedback serial", {0, 0, 0.25, 0, 0, -0.125, 0, -0.0625, 0.125, 0, 0.0312, -0.0625, 0, -0.0156, 0.0312, 0}},
        {"bus parallel", {1, 0, 0, 0, 0, 0, 0, busTap, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bus feedback parallel", {1, 0, 0, 0, 0, 0, 0, busTap, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bus feedback serial", {1, 0, 0, 0, 0, 0, 0, busTap, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"bus serial", {1, 0, 0, 0, 0, 0, 0, busTap, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto it = rows.find(c.name);
        ASSERT_NE(it, rows.end()) << run.out;
        ASSERT_EQ(it->second.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(it->second[i], c.expected[i], 2e-4) << "sample " << i;
    }

    const auto bad = runTool(tmp, V3_TOOL_EFFECT_IMPULSE, {"--samples", "0"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("bad argument"), std::string::npos) << bad.err;
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_EFFECT_IMPULSE, {}))
        EXPECT_EQ(full->code, 1);
}

TEST(EffectImpulse, RefusesBadArgumentsWithAClearError)
{
    TempFolder tmp;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--samples", "0"},
                                                 std::vector<std::string>{"--samples", "x"},
                                                 std::vector<std::string>{"--no-such-flag"}})
    {
        const auto run = runTool(tmp, V3_TOOL_EFFECT_IMPULSE, args);
        EXPECT_NE(run.code, 0) << args[0];
        EXPECT_NE(run.err.find("bad argument"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}
