// j5fx rendering the delays end to end: echoes on the tempo grid with the feedback ratio
// between them, the multi-tap delay's five taps and the tape delay's heads.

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
/** Left and right of a stereo 32-bit float WAV written by j5fx. */
struct StereoFile
{
    std::vector<float> left, right;
};

StereoFile readDelayOutput(const std::string& path)
{
    const std::string bytes = V3Test::readFile(path);
    StereoFile file;
    const std::size_t data = bytes.find("data");
    if (bytes.size() < 44 || data == std::string::npos)
        return file;
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    const std::size_t frames = std::min<std::size_t>(size, bytes.size() - data - 8) / 8;
    for (std::size_t i = 0; i < frames; ++i)
    {
        float lr[2];
        std::memcpy(lr, bytes.data() + data + 8 + i * 8, 8);
        file.left.push_back(lr[0]);
        file.right.push_back(lr[1]);
    }
    return file;
}

StereoFile renderDelay(const TempFolder& tmp, const std::vector<std::string>& arguments, const char* name)
{
    const std::string out = tmp / name;
    std::vector<std::string> all = arguments;
    all.push_back("-o");
    all.push_back(out);
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, all);
    EXPECT_EQ(run.code, 0) << run.err;
    return readDelayOutput(out);
}

std::size_t peakNear(const std::vector<float>& v, std::size_t centre, std::size_t reach)
{
    std::size_t best = centre - reach;
    for (std::size_t i = centre - reach; i <= centre + reach && i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}
} // namespace

TEST(J5fxDelay, DelayEchoesLandOnTheTempoGridWithTheFeedbackRatio)
{
    TempFolder tmp;
    const StereoFile file = renderDelay(tmp, {"Delay", "--tempo", "120", "--rate", "44100", "--signal", "impulse"}, "echo.wav");
    ASSERT_EQ(file.left.size(), 88200u);
    float previous = 0.0f;
    for (std::size_t echo = 1; echo <= 3; ++echo)
    {
        const std::size_t at = peakNear(file.left, echo * 22050, 200);
        EXPECT_EQ(at, echo * 22050) << "echo " << echo;
        if (echo > 1)
            EXPECT_NEAR(file.left[at] / previous, 0.475f, 0.01f) << "echo " << echo << " against the one before";
        previous = file.left[at];
    }
}

TEST(J5fxDelay, MultiTapDelaySoundsItsFiveTaps)
{
    TempFolder tmp;
    const StereoFile file = renderDelay(tmp, {"MultiTapDelay", "--tempo", "120", "--rate", "48000", "--signal", "impulse", "--seconds", "1"}, "taps.wav");
    ASSERT_EQ(file.left.size(), 48000u);
    // 1/4D at 120 BPM: 36000 samples; the taps at 0.25, 0.375, 0.625, 0.75 and 1 of it.
    const std::size_t taps[] = {9000, 13500, 22500, 27000, 36000};
    for (std::size_t t : taps)
    {
        const float level = std::max(std::fabs(file.left[t]), std::fabs(file.right[t]));
        EXPECT_GT(level, 10.0f * std::fabs(file.left[t - 100]) + 1e-9f) << "tap at " << t;
        EXPECT_EQ(std::max(peakNear(file.left, t, 50), peakNear(file.right, t, 50)), t) << "tap at " << t;
    }
    EXPECT_LT(std::fabs(file.right[22500]), 1e-6f) << "tap 3 is panned left";
    EXPECT_LT(std::fabs(file.left[27000]), 1e-6f) << "tap 4 is panned right";
}

TEST(J5fxDelay, TapeDelayHeadsFollowTheDelayTime)
{
    TempFolder tmp;
    const StereoFile file = renderDelay(
        tmp, {"TapeDelay", "--rate", "48000", "--signal", "impulse", "--seconds", "0.5", "Flutter=0", "On1=1", "On2=1", "On3=1"}, "heads.wav");
    ASSERT_EQ(file.left.size(), 24000u);
    // Free 250.9 ms: a base delay of 12042 tape samples; heads at 0.25, 0.5, 0.75 and 1 of it.
    // The record and output half-band filters add a few samples of group delay to every head.
    const float base = (3.999f * 0.0625f + 0.001f) * 48000.0f - 3.0f;
    std::size_t first = 0;
    for (float fraction : {0.25f, 0.5f, 0.75f, 1.0f})
    {
        const auto head = static_cast<std::size_t>(fraction * base + 1.0f);
        const std::size_t at = peakNear(file.left, head, 100);
        EXPECT_GE(at, head) << "head at " << fraction;
        EXPECT_LE(at, head + 10) << "head at " << fraction;
        EXPECT_GT(std::fabs(file.left[at]), 0.01f) << "head at " << fraction;
        if (fraction == 0.25f)
            first = at - head;
        else
            EXPECT_NEAR(static_cast<double>(at - head), static_cast<double>(first), 1.0) << "every head has the same lag";
    }
}
TEST(J5fxDelay, DJDelayEngagesOnTheBeatAndFadesOut)
{
    // "Echo Out" at full depth: armed from the start, it engages on the next beat (0.5 s at
    // 120 BPM); the dry signal and the send drop and the recorded beat repeats, fading.
    TempFolder tmp;
    const StereoFile file = renderDelay(
        tmp, {"DJDelay", "Mode=0.1875", "On=1", "Depth=1", "--tempo", "120", "--rate", "48000", "--signal", "sine:440", "--seconds", "3"},
        "dj.wav");
    ASSERT_EQ(file.left.size(), 144000u);
    const auto rms = [&](double from, double to) {
        double sum = 0.0;
        const auto a = static_cast<std::size_t>(from * 48000.0), b = static_cast<std::size_t>(to * 48000.0);
        for (std::size_t i = a; i < b; ++i)
            sum += static_cast<double>(file.left[i]) * file.left[i];
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    const double before = rms(0.1, 0.45), after = rms(0.6, 1.0), late = rms(2.5, 3.0);
    EXPECT_NEAR(before, 0.3536, 0.02) << "the dry sine before the engage";
    EXPECT_GT(after, 0.1) << "the recorded beat repeats";
    EXPECT_LT(late, 0.8 * after) << "and fades out";
}
#endif
