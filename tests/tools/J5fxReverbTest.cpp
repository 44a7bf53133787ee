// j5fx writes each reverb's impulse response; the decay measured on the file grows with the
// reverb's time row and the tail falls below 1e-6 before the render ends.

#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include "tests/dsp/effects/reverb/ReverbTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using V3Test::TempFolder;

namespace
{
/** Channel 0 of a 32-bit float WAV written by j5fx, with the file's channel count. */
std::vector<float> reverbWavLeft(const std::string& path, int& channels)
{
    const std::string bytes = V3Test::readFile(path);
    channels = 0;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0)
        return {};
    std::uint16_t c = 0;
    std::memcpy(&c, bytes.data() + 22, 2);
    channels = c;
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos || c == 0)
        return {};
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    const std::size_t frames = std::min<std::size_t>(size, bytes.size() - data - 8) / 4 / c;
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(&left[i], bytes.data() + data + 8 + 4 * i * c, 4);
    return left;
}

struct ReverbRender
{
    const char* className;
    const char* timeRow;
    float shorter, longer; ///< two values of the time row, the second giving the longer decay
    const char* seconds;
    const char* mixRow; ///< set to 100 % so the file holds only the reverb
    bool sixChannels = false;
};

const ReverbRender renders[] = {
    {"StereoReverb", "RTimeMain", 0.2f, 0.5f, "6", "Mix"},
    {"StereoReverbSimplified", "RTimeMain", 0.2f, 0.5f, "6", "Mix"},
    {"SurroundReverb", "RTimeMain", 0.2f, 0.5f, "6", "Mix", true},
    {"DattorroReverb", "Decay", 0.1f, 0.3f, "8", "Mix"},
    {"DattorroReverbSimplified", "Decay", 0.1f, 0.3f, "8", "Mix"},
    {"ModReverb", "Decay", 0.1f, 0.45f, "10", "Mix"},
    {"EconomyReverb", "RevTime", 0.2f, 0.6f, "6", "Mix"},
    {"NonLinearReverb", "RevTime", 0.3f, 0.7f, "4", "Mix"},
    {"SpringReverb", "RevTime", 0.0f, 0.4f, "8", "Mix"},
    {"AlgorithmicReverb", "GlobalFdbk", 0.2f, 0.45f, "12", "Mix"},
    {"AnimatedReverb", "SpaceTime", 0.2f, 0.45f, "8", "Mix"},
};

/** Renders the impulse response of one setting and answers channel 0. */
std::vector<float> renderImpulse(const TempFolder& tmp, const ReverbRender& r, float time, const char* seconds)
{
    const std::string out = tmp / (std::string(r.className) + std::to_string(time) + ".wav");
    std::vector<std::string> args = {r.className, "--signal", "impulse", "--seconds", seconds, "--seed", "3",
                                     std::string(r.timeRow) + "=" + std::to_string(time), std::string(r.mixRow) + "=1", "-o", out};
    if (r.sixChannels)
    {
        args.push_back("--channels");
        args.push_back("2:6");
    }
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, args);
    EXPECT_EQ(run.code, 0) << run.err;
    int channels = 0;
    std::vector<float> left = reverbWavLeft(out, channels);
    EXPECT_EQ(channels, r.sixChannels ? 6 : 2);
    return left;
}

std::size_t lastAboveLevel(const std::vector<float>& x, float level)
{
    for (std::size_t i = x.size(); i-- > 0;)
        if (std::fabs(x[i]) > level)
            return i + 1;
    return 0;
}
} // namespace

TEST(J5fxReverbs, ImpulseResponseDecayGrowsWithTheTimeRowAndTheTailEnds)
{
    TempFolder tmp;
    for (const ReverbRender& r : renders)
    {
        SCOPED_TRACE(r.className);
        const std::vector<float> shortIr = renderImpulse(tmp, r, r.shorter, r.seconds);
        const std::vector<float> longIr = renderImpulse(tmp, r, r.longer, r.seconds);
        ASSERT_FALSE(shortIr.empty());
        ASSERT_EQ(shortIr.size(), longIr.size());
        const double shortDecay = V3Test::Reverbs::decayTime(shortIr, 48000.0);
        const double longDecay = V3Test::Reverbs::decayTime(longIr, 48000.0);
        EXPECT_GT(shortDecay, 0.0);
        EXPECT_GT(longDecay, shortDecay * 1.2) << "decay " << shortDecay << " s then " << longDecay << " s";
        const std::size_t end = lastAboveLevel(longIr, 1e-6f);
        EXPECT_GT(end, 0u);
        EXPECT_LT(end, longIr.size() - 4800) << "the tail still above 1e-6 at the end of the render";
    }
}

TEST(J5fxReverbs, SoakDefaultTailsEndWithin100Seconds)
{
    TempFolder tmp;
    for (const ReverbRender& r : renders)
    {
        SCOPED_TRACE(r.className);
        const std::vector<float> ir = renderImpulse(tmp, r, 0.75f, "100");
        ASSERT_FALSE(ir.empty());
        EXPECT_LT(lastAboveLevel(ir, 1e-6f), ir.size() - 48000) << "the tail still above 1e-6 after 99 s";
    }
}
#endif
