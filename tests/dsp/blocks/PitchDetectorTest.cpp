#include "dsp/blocks/analysis/PitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <utility>

using Olvex::J5M::PitchDetector;

namespace
{
constexpr int frame = 256;
constexpr int endLag = 200;

std::vector<float> tone(double period, double subAmount)
{
    std::vector<float> x(endLag - 1 + frame);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(std::sin(2.0 * M_PI * n / period) + subAmount * std::sin(2.0 * M_PI * n / (2.0 * period) + 0.3));
    return x;
}
} // namespace

TEST(PitchDetector, SilenceAndEmptyRangesGiveEndLagWithNoConfidence)
{
    PitchDetector p;
    p.setSize(frame, endLag);
    const std::vector<float> silence(endLag - 1 + frame, 0.0f);
    float confidence = 1.0f;
    EXPECT_EQ(p.detectPeriod(silence.data(), 3, endLag, &confidence), static_cast<float>(endLag));
    EXPECT_EQ(confidence, 0.0f);
    const auto x = tone(37.0, 0.0);
    confidence = 1.0f;
    EXPECT_EQ(p.detectPeriod(x.data(), 50, 50, &confidence), 50.0f);
    EXPECT_EQ(confidence, 0.0f);
    EXPECT_EQ(p.detectPeriod(x.data(), 3, endLag, nullptr), p.detectPeriod(x.data(), 3, endLag, &confidence));
}

TEST(PitchDetector, RecoversThePeriodOfATone)
{
    PitchDetector p;
    p.setSize(frame, endLag);
    for (double period : {12.5, 37.0, 61.3, 90.0})
    {
        const auto x = tone(period, 0.0);
        float confidence = 0.0f;
        const float found = p.detectPeriod(x.data(), 3, endLag, &confidence);
        EXPECT_NEAR(found, period, 0.05 * period) << "period " << period;
        EXPECT_GT(confidence, 0.8f);
        EXPECT_LE(confidence, 1.0f);
    }
}

TEST(PitchDetector, ALaterPeakMustBeatThePenalisedHeight)
{
    // A sub-octave component lowers the peak at T against the one at 2T. The 2T peak wins only
    // when it is more than 1 / (1 - 0.15 ln 2), about 1.116, times the T peak.
    struct Case
    {
        double sub;
        double expected;
    } cases[] = {{0.15, 30.0}, {0.7, 60.0}};
    PitchDetector p;
    p.setSize(frame, endLag);
    for (const Case& c : cases)
    {
        const auto x = tone(30.0, c.sub);
        float confidence = 0.0f;
        EXPECT_NEAR(p.detectPeriod(x.data(), 3, endLag, &confidence), c.expected, 2.0) << "sub " << c.sub;
    }
}

TEST(PitchDetector, WindowHasNoZeroEndsAndAnEmptyDetectorFindsNothing)
{
    float w[5];
    PitchDetector::fillWindow(w, 5);
    EXPECT_NEAR(w[0], 0.25f, 1e-6f);
    EXPECT_NEAR(w[2], 1.0f, 1e-6f);
    EXPECT_NEAR(w[4], 0.25f, 1e-6f);
    PitchDetector::fillWindow(w, 0);

    PitchDetector empty;
    const float x[4] = {};
    float confidence = 1.0f;
    EXPECT_EQ(empty.detectPeriod(x, 1, 0, &confidence), 0.0f);
    EXPECT_EQ(confidence, 0.0f);
}

#ifndef NDEBUG
// The caller owns the spans; debug builds check them where the release build trusts the caller.
TEST(PitchDetectorDeathTest, SpansAreCheckedInDebugBuilds)
{
    PitchDetector p;
    p.setSize(frame, endLag);
    const auto x = tone(37.0, 0.0);
    EXPECT_DEATH(p.detectPeriod(x.data(), 0, endLag, nullptr), "");
    EXPECT_DEATH(p.detectPeriod(x.data(), 3, endLag + 2, nullptr), "");
}
#endif

TEST(PitchDetector, EachCorrelationIsTheSumOfItsProductsInOrder)
{
    // The sums run several lags at once; each must still be the plain left-to-right sum, bit
    // for bit, whatever the lag range's length (whole groups, a remainder, fewer than a group).
    std::vector<float> window(frame), windowed(frame);
    PitchDetector::fillWindow(window.data(), frame);
    const auto x = tone(23.7, 0.6);
    float energy = 0.0f;
    for (int i = 0; i < frame; ++i)
    {
        windowed[i] = window[i] * x[i];
        energy += windowed[i] * x[i];
    }
    const float norm = 1.0f / energy;
    for (const auto& [minLag, end] : {std::pair{3, 200}, std::pair{3, 11}, std::pair{5, 12}, std::pair{7, 190}})
    {
        SCOPED_TRACE(testing::Message() << "lags " << minLag << ".." << end);
        PitchDetector p;
        p.setSize(frame, endLag);
        p.detectPeriod(x.data(), minLag, end, nullptr);
        std::vector<float> reference(static_cast<std::size_t>(end));
        for (int lag = minLag; lag < end; ++lag)
        {
            float sum = 0.0f;
            for (int j = 0; j < frame; ++j)
                sum += windowed[j] * x[lag + j];
            reference[lag] = norm * sum;
        }
        // A refined peak height is written back in place of the lag's correlation.
        const float* c = p.correlation();
        int compared = 0;
        for (int lag = minLag; lag < end; ++lag)
            if (lag + 1 >= end || !(reference[lag] > reference[lag - 1] && reference[lag] > reference[lag + 1]))
            {
                EXPECT_EQ(c[lag], reference[lag]) << "lag " << lag;
                ++compared;
            }
        EXPECT_GT(compared, 0);
    }
}
