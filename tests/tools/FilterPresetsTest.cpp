// The shipped presets that run a saw through a filter module render through zntrender: finite,
// not silent, and different from the same saw without the filter.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
std::filesystem::path sourceRoot()
{
    if (const char* source = std::getenv("V3_SOURCE_DIR"))
        return source;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

/** Every sample (both channels, interleaved) of a 32-bit float WAV file. */
std::vector<float> floatSamples(const std::string& bytes)
{
    std::size_t p = 12;
    while (p + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + p + 4, 4);
        if (bytes.compare(p, 4, "data") == 0)
        {
            std::vector<float> x(std::min<std::size_t>(size, bytes.size() - p - 8) / 4);
            std::memcpy(x.data(), bytes.data() + p + 8, 4 * x.size());
            return x;
        }
        p += 8 + size + (size & 1u);
    }
    return {};
}

std::vector<float> render(const TempFolder& tmp, const std::string& preset)
{
    const std::filesystem::path root = sourceRoot();
    const std::string out = tmp / (preset + ".wav");
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER,
                             {"--preset", (root / "content" / "presets" / (preset + ".json")).string(), "--midi",
                              (root / "content" / "midi" / "phrase.mid").string(), "--out", out, "--format", "float"});
    EXPECT_EQ(run.code, 0) << preset << ": " << run.err;
    return floatSamples(V3Test::readFile(out));
}
} // namespace

TEST(FilterPresets, RenderFiniteAndFiltered)
{
    TempFolder tmp;
    const std::vector<float> dry = render(tmp, "saw-lead");
    ASSERT_FALSE(dry.empty());
    for (const char* preset : {"saw-otaf", "saw-sh101f", "saw-xpander-morph"})
    {
        const std::vector<float> wet = render(tmp, preset);
        ASSERT_EQ(wet.size(), dry.size()) << preset;
        double difference = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < wet.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(wet[i])) << preset << " sample " << i;
            difference += (wet[i] - dry[i]) * (wet[i] - dry[i]);
            energy += wet[i] * wet[i];
        }
        EXPECT_GT(energy, 1.0) << preset << ": not silent";
        EXPECT_GT(difference, 0.01 * energy) << preset << ": the filter changes the saw";
    }
}

TEST(FilterPresets, PadThroughLadderAndAllpassRendersFinite)
{
    TempFolder tmp;
    const std::vector<float> dry = render(tmp, "detuned-pad");
    const std::vector<float> wet = render(tmp, "pad-ladder-allpass");
    ASSERT_EQ(wet.size(), dry.size());
    double difference = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < wet.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(wet[i])) << i;
        difference += (wet[i] - dry[i]) * (wet[i] - dry[i]);
        energy += wet[i] * wet[i];
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(difference, 0.01 * energy);
}

TEST(ShippedPresets, EveryPresetStaysBelowFullScale)
{
    // A shipped sound that clips in the host is heard as broken: every preset plays the demo
    // phrase below 0 dBFS.
    TempFolder tmp;
    for (const auto& entry : std::filesystem::directory_iterator(sourceRoot() / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        const std::string name = entry.path().stem().string();
        const std::vector<float> y = render(tmp, name);
        ASSERT_FALSE(y.empty()) << name;
        float peak = 0.0f;
        for (float v : y)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 1.0f) << name;
    }
}
