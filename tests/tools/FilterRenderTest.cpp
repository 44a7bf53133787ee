// filter_render end to end: an impulse through a filter module's voice matches the module's own
// computeImpulseResponse, and bad command lines leave no output file.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
/** The left channel of a stereo 32-bit float WAV file (empty when it is not one). */
std::vector<float> leftChannelOfFloatWav(const std::string& bytes)
{
    std::vector<float> left;
    std::size_t p = 12;
    while (p + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + p + 4, 4);
        if (bytes.compare(p, 4, "data") == 0)
        {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - p - 8) / 8;
            left.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&left[i], bytes.data() + p + 8 + 8 * i, 4);
            return left;
        }
        p += 8 + size + (size & 1u);
    }
    return left;
}

std::vector<double> responseValues(const std::string& csv)
{
    std::vector<double> values;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line))
        values.push_back(std::stod(line.substr(line.find(',') + 1)));
    return values;
}
} // namespace

// With 4 sub-steps, the polynomial sine and the 12 dB slope on, an "@OTAF" voice runs exactly the
// core its response display runs, so the rendered impulse is the module's impulse response.
TEST(FilterRender, ImpulseThroughTheVoiceIsTheModulesResponse)
{
    TempFolder tmp;
    const std::string wav = tmp / "otaf.wav";
    const std::string csv = tmp / "otaf.csv";
    const auto run = runTool(tmp, V3_TOOL_FILTER_RENDER,
                             {"@OTAF", "--param", "5=0.55", "--param", "6=0.8", "--param", "7=1", "--param", "8=0.5",
                              "--settings", R"({"oversample": 2, "cutoffApproximation": true})", "--rate", "44100",
                              "--impulse", "--seconds", "0.1", "--out", wav, "--response", csv});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<float> rendered = leftChannelOfFloatWav(V3Test::readFile(wav));
    const std::vector<double> response = responseValues(V3Test::readFile(csv));
    ASSERT_EQ(response.size(), 2048u);
    ASSERT_EQ(rendered.size(), 4410u);
    double energy = 0.0;
    for (std::size_t i = 0; i < 2048; ++i)
    {
        ASSERT_NEAR(rendered[i], response[i], 1e-7 + 1e-6 * std::fabs(response[i])) << i;
        energy += response[i] * response[i];
    }
    EXPECT_GT(energy, 1e-4) << "the response is not silence";
}

TEST(FilterRender, BadInputGivesAnErrorAndNoFile)
{
    TempFolder tmp;
    const std::string out = tmp / "out.wav";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        const char* what;
    };
    const Case cases[] = {
        {{"@NOPE", "--impulse", "--out", out}, 1, "unknown id"},
        {{"@OTAF", "--in", tmp / "missing.wav", "--out", out}, 1, "unreadable input"},
        {{"@OTAF", "--param", "5", "--impulse", "--out", out}, 2, "malformed --param"},
        {{"@OTAF", "--impulse", "--sweep", "--out", out}, 2, "two signals"},
        {{"@OTAF", "--settings", "[1]", "--impulse", "--out", out}, 2, "settings not an object"},
        {{"@OTAF", "--impulse"}, 2, "no output"},
    };
    for (const Case& c : cases)
    {
        const auto run = runTool(tmp, V3_TOOL_FILTER_RENDER, c.args);
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_NE(run.err.find("filter_render: "), std::string::npos) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": one line";
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}
