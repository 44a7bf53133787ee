// j5fx with the six-channel layout and the metronome's transport clicks.

#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using V3Test::TempFolder;

namespace
{
/** The interleaved 32-bit float frames of a WAV written by j5fx, with its channel count. */
std::vector<float> readFloatWav(const std::string& path, int& channels)
{
    const std::string bytes = V3Test::readFile(path);
    channels = 0;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0)
        return {};
    std::uint16_t c = 0;
    std::memcpy(&c, bytes.data() + 22, 2);
    channels = c;
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos)
        return {};
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - data - 8) / 4);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
    return samples;
}
} // namespace

TEST(J5fxSurround, SixChannelEffectsRenderIntoASixChannelFile)
{
    TempFolder tmp;
    for (const char* name : {"SurroundPan", "StereoSurroundPan", "SurroundDownmix", "ChannelRouter", "SurroundTester"})
    {
        SCOPED_TRACE(name);
        const std::string out = tmp / (std::string(name) + ".wav");
        const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {name, "--signal", "sine:440", "--seconds", "1", "--channels", "2:6", "-o", out});
        ASSERT_EQ(run.code, 0) << run.err;
        int channels = 0;
        const std::vector<float> samples = readFloatWav(out, channels);
        EXPECT_EQ(channels, 6);
        EXPECT_EQ(samples.size(), 48000u * 6u);
        for (float v : samples)
            ASSERT_TRUE(std::isfinite(v));
    }
    // Stereo layout: a six-channel effect still runs (on silent extra channels) and writes stereo.
    const std::string stereo = tmp / "stereo.wav";
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"SurroundPan", "--seconds", "0.5", "-o", stereo});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto bad = V3Test::runTool(tmp, V3_J5FX_PATH, {"SurroundPan", "--channels", "6:6"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("2:6"), std::string::npos) << bad.err;
}

TEST(J5fxSurround, MetronomeClicksEveryBeatWithTheBarAccented)
{
    TempFolder tmp;
    const std::string out = tmp / "click.wav";
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"Metronome", "--signal", "silence", "--tempo", "120", "--seconds", "4", "On=1", "-o", out});
    ASSERT_EQ(run.code, 0) << run.err;
    int channels = 0;
    const std::vector<float> samples = readFloatWav(out, channels);
    ASSERT_EQ(channels, 2);
    std::vector<std::size_t> onsets;
    std::vector<float> peaks;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
    {
        const float v = std::fabs(samples[2 * i]);
        if (v > 1e-3f && quiet >= 100)
        {
            onsets.push_back(i);
            float p = 0.0f;
            for (std::size_t k = i; k < std::min(i + 200, samples.size() / 2); ++k)
                p = std::max(p, std::fabs(samples[2 * k]));
            peaks.push_back(p);
        }
        quiet = v > 1e-3f ? 0 : quiet + 1;
    }
    ASSERT_GE(onsets.size(), 7u);
    for (std::size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR(static_cast<double>(onsets[k] - onsets[k - 1]), 24000.0, 2.0);
    // Every fourth click, on the bar line, is the loud one.
    for (std::size_t k = 0; k < onsets.size(); ++k)
    {
        const bool barLine = ((onsets[k] + 12000) / 24000) % 4 == 0;
        // Level 0.25: 1.14 x that on the bar line, 0.86 x elsewhere.
        EXPECT_EQ(peaks[k] > 0.25f, barLine) << "click at frame " << onsets[k] << " peak " << peaks[k];
    }
}
#endif
