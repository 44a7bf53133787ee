#include "dsp/blocks/content/PitchAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Olvex::J5M;

namespace
{
std::vector<float> tone(float frequency, float rate, int count)
{
    std::vector<float> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        x[static_cast<std::size_t>(n)] = 0.5f * std::sin(2.0f * static_cast<float>(M_PI) * frequency * static_cast<float>(n) / rate);
    return x;
}
} // namespace

TEST(PitchAnalysis, StoredPayloadSizeAndByteOrder)
{
    const int frames = 1000; // 1000 / 256 + 2 = 5 entries
    std::vector<float> payload = {100, 0.5f, 110, -0.5f, 200, 0.9f, 210, 0.0f, 220, 0.1f};
    PitchAnalysis track(payload.data(), 40, false, nullptr, frames);
    ASSERT_TRUE(track.isValid());
    EXPECT_EQ(track.getLastIndex(), 4);
    std::int32_t tag = 0, size = 0;
    EXPECT_EQ(std::memcmp(track.getPayload(&tag, &size), payload.data(), 40), 0);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(tag, static_cast<std::int32_t>(0x50697441));
    for (const int wrong : {32, 48, 39, 0})
        EXPECT_FALSE(PitchAnalysis(payload.data(), wrong, false, nullptr, frames).isValid()) << wrong;

    std::vector<std::uint8_t> swapped(40);
    std::memcpy(swapped.data(), payload.data(), 40);
    for (std::size_t w = 0; w < 40; w += 4)
        std::swap(swapped[w], swapped[w + 3]), std::swap(swapped[w + 1], swapped[w + 2]);
    PitchAnalysis fromOtherOrder(swapped.data(), 40, true, nullptr, frames);
    ASSERT_TRUE(fromOtherOrder.isValid());
    EXPECT_EQ(fromOtherOrder.getEntries()[2].period, 200.0f);
    EXPECT_EQ(fromOtherOrder.getEntries()[1].confidence, -0.5f);
}

TEST(PitchAnalysis, Lookups)
{
    std::vector<float> payload = {100, 0.5f, 110, -0.5f, 200, 0.9f, 210, 0.0f, 220, 0.1f};
    PitchAnalysis track(payload.data(), 40, false, nullptr, 1000);
    EXPECT_EQ(track.periodAt(0.0), 100.0f);
    EXPECT_EQ(track.periodAt(512.0), 200.0f) << "the start of a hop is its entry";
    EXPECT_EQ(track.periodAt(128.0), 105.0f) << "interpolated toward the next entry";
    EXPECT_EQ(track.periodAt(256.0 + 128.0), 110.0f) << "a marked entry is not interpolated across the jump";
    EXPECT_EQ(track.periodAt(768.0 + 128.0), 215.0f) << "confidence 0 is not a mark";
    EXPECT_EQ(track.periodAt(5000.0), 100.0f) << "beyond the track: entry 0";
    EXPECT_EQ(track.periodAt(-10.0), 100.0f);
    EXPECT_EQ(track.confidenceAt(300.0), 0.5f);
    EXPECT_EQ(track.confidenceAt(600.0), 0.9f);
    EXPECT_EQ(track.confidenceAt(1e12), 0.5f);
}

TEST(PitchAnalysis, RatesAndLags)
{
    EXPECT_EQ(PitchAnalysis::decimationFor(44100.0f), 6);
    EXPECT_EQ(PitchAnalysis::decimationFor(96000.0f), 13);
    int minLag = 0, lastLag = 0;
    PitchAnalysis::fullRateLags(15000.0f, &minLag, &lastLag);
    EXPECT_EQ(minLag, 13);
    EXPECT_EQ(lastLag, 213);
}

TEST(PitchAnalysis, FindsThePeriodOfATone)
{
    struct Case
    {
        float rate, frequency;
    };
    for (const Case c : {Case{44100.0f, 220.0f}, Case{96000.0f, 150.0f}, Case{11025.0f, 220.0f}, Case{44100.0f, 880.0f}})
    {
        const auto x = tone(c.frequency, c.rate, static_cast<int>(c.rate));
        PitchAnalysis track(x.data(), static_cast<std::int32_t>(x.size()), nullptr, c.rate);
        ASSERT_TRUE(track.isValid());
        const float expected = c.rate / c.frequency;
        EXPECT_NEAR(track.periodAt(c.rate / 2), expected, expected * 0.02f) << c.rate << " Hz, tone " << c.frequency;
        EXPECT_GT(track.confidenceAt(c.rate / 2), 0.5f) << c.rate << " Hz, tone " << c.frequency;
        EXPECT_EQ(track.getLastIndex(), static_cast<std::int32_t>(x.size()) / 256 + 1);
    }
}

TEST(PitchAnalysis, SilenceAndShortInputsGiveFallbacks)
{
    struct Case
    {
        float rate;
        int count;
        float period;
    };
    const Case cases[] = {
        {11025.0f, 11025, 10.0f},  // full rate, no correlation peak: minLag
        {44100.0f, 44100, 3.0f},   // decimated, no confident period: 3
        {11025.0f, 300, 157.0f},   // full rate, no hop fits: maxLag
        {44100.0f, 1000, 450.0f},  // decimated, no hop fits: 75 D
        {44100.0f, 0, 450.0f},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> silence(static_cast<std::size_t>(c.count), 0.0f);
        PitchAnalysis track(silence.data(), c.count, nullptr, c.rate);
        ASSERT_TRUE(track.isValid());
        for (std::int32_t k = 0; k <= track.getLastIndex(); ++k)
        {
            EXPECT_EQ(track.getEntries()[k].period, c.period) << c.rate << " Hz, " << c.count << " frames, entry " << k;
            EXPECT_EQ(track.getEntries()[k].confidence, 0.0f) << c.rate << " Hz, " << c.count << " frames, entry " << k;
        }
    }
}
