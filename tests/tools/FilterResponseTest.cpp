#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <vector>

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
struct Point
{
    int index = 0;
    double note = 0, hz = 0, db = 0;
};

/** The points of the tool's CSV output (header checked). */
std::vector<Point> parseCsv(const std::string& out)
{
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "point,note,frequency_hz,db");
    std::vector<Point> points;
    while (std::getline(lines, line))
    {
        Point p;
        char c1 = 0, c2 = 0, c3 = 0;
        std::istringstream fields(line);
        fields >> p.index >> c1 >> p.note >> c2 >> p.hz >> c3 >> p.db;
        EXPECT_TRUE(fields && c1 == ',' && c2 == ',' && c3 == ',') << line;
        points.push_back(p);
    }
    return points;
}

double onePoleDb(double pole, double f, double rate)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    return 20.0 * std::log10(std::abs((1.0 - pole) / (1.0 - pole * z)));
}
} // namespace

TEST(FilterResponseTool, PassThroughIsFlatOverNotesZeroTo128)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_FILTER_RESPONSE, {"test:passthrough", "--csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<Point> points = parseCsv(run.out);
    ASSERT_EQ(points.size(), 256u);
    for (const Point& p : points)
        EXPECT_NEAR(p.db, 0.0, 1e-3) << "point " << p.index;
    EXPECT_NEAR(points.front().hz, 8.176, 1e-3);
    EXPECT_NEAR(points.back().note, 128.0, 1e-9);
    EXPECT_NEAR(points.back().hz, 13289.75, 0.01);
}

TEST(FilterResponseTool, OnePoleFollowsItsExactResponse)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_FILTER_RESPONSE, {"test:onepole", "--param", "0=0.8", "--rate", "48000", "--csv"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<Point> points = parseCsv(run.out);
    ASSERT_EQ(points.size(), 256u);
    for (const Point& p : points)
        EXPECT_NEAR(p.db, onePoleDb(0.8, p.hz, 48000.0), 0.05) << "point " << p.index;

    // The text form prints the same curve.
    const auto text = runTool(tmp, V3_TOOL_FILTER_RESPONSE, {"test:onepole", "--param", "0=0.8", "--rate", "48000"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("255  note  128.0000"), std::string::npos) << text.out.substr(0, 200);
}

TEST(FilterResponseTool, RefusesBadInputWithAMessage)
{
    TempFolder tmp;
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "no filter id"},
        {{"test:onepole", "--param", "0"}, 2, "bad --param"},
        {{"test:onepole", "--param", "0=1.5"}, 2, "bad --param"},
        {{"test:onepole", "--settings", "{\"a\":"}, 2, "bad --settings"},
        {{"test:onepole", "--settings", "[1]"}, 2, "not a JSON object"},
        {{"test:onepole", "--rate", "0"}, 2, "bad --rate"},
        {{"test:onepole", "--bogus"}, 2, "bad argument"},
        {{"@NoSuchFilter"}, 1, "is not a registered effect type"},
        {{"@ParallelChain"}, 1, "is not a filter"},
    };
    for (const Case& c : cases)
    {
        const auto run = runTool(tmp, V3_TOOL_FILTER_RESPONSE, c.arguments);
        EXPECT_EQ(run.code, c.code) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << c.message;
    }
}

TEST(FilterResponseTool, HelpAndAFailedWriteOfTheOutput)
{
    TempFolder tmp;
    const auto help = runTool(tmp, V3_TOOL_FILTER_RESPONSE, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: filter_response", 0), 0u);
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_FILTER_RESPONSE, {"test:passthrough"}))
    {
        EXPECT_EQ(full->code, 1);
        EXPECT_FALSE(full->err.empty());
    }
}
