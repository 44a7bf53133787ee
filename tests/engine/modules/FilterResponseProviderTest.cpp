#include "engine/modules/FilterResponseProvider.h"
#include "kernel/TuningScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
using Znt::FilterResponseProvider;

/** A small filter for the display: pass-through, or a one-pole lowpass y = a y' + (1 - a) x. */
class TestFilter : public Znt::IFilterResponseSource
{
public:
    void computeImpulseResponse(std::vector<float>& response) override
    {
        ++computations;
        if (extraLength > 0)
            response.assign(response.size() + static_cast<std::size_t>(extraLength), 1.0f);
        float y = 0.0f;
        for (std::size_t i = 0; i < response.size(); ++i)
        {
            const float x = i == 0 ? 1.0f : 0.0f;
            y = pole * y + (1.0f - pole) * x;
            if (extraLength == 0 || i < 2048)
                response[i] = y;
        }
    }
    float getResponseSampleRate() const noexcept override { return sampleRate; }
    std::int32_t getResponseDataVersion() const noexcept override { return version; }

    float pole = 0.0f; // 0: pass-through
    float sampleRate = 44100.0f;
    std::int32_t version = 1;
    int extraLength = 0; // > 0: a filter that writes past the length it was given
    int computations = 0;
};

/** dB of the one-pole's exact response at f Hz. */
double onePoleDb(double pole, double f, double rate)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    return 20.0 * std::log10(std::abs((1.0 - pole) / (1.0 - pole * z)));
}

TEST(FilterResponseProvider, PassThroughIsZeroDecibelsEverywhere)
{
    TestFilter filter;
    FilterResponseProvider provider(filter);
    EXPECT_EQ(provider.getNumSamples(), 256);
    EXPECT_EQ(filter.computations, 1); // computed at once for a filter's first version
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(provider.getSample(i), 0.0f, 1e-4f) << "point " << i;
    EXPECT_EQ(provider.getSample(-1), 0.0f);
    EXPECT_EQ(provider.getSample(256), 0.0f);
}

// The curve follows the filter's exact digital response at every point, at two rates.
TEST(FilterResponseProvider, OnePoleMatchesItsExactResponse)
{
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    for (float rate : {44100.0f, 96000.0f})
    {
        TestFilter filter;
        filter.pole = 0.9f;
        filter.sampleRate = rate;
        FilterResponseProvider provider(filter);
        for (int i = 0; i < 256; i += 5)
        {
            const double f = scale.noteToFrequency(128.0f * static_cast<float>(i) / 255.0f);
            // Up high a point shows the mean power of the bins it spans: the slope bends it a little.
            EXPECT_NEAR(provider.getSample(i), onePoleDb(0.9, f, rate), 0.1) << "point " << i << " at " << rate;
        }
    }
}

// A response with ripple finer than the points (here an echo 600 samples late, whose comb
// repeats every 73.5 Hz at 44.1 kHz) reads as a smooth curve in the top octave: a point there
// shows the mean level of the bins it spans, not the notch or peak one of them happens to hit.
TEST(FilterResponseProvider, TheUpperOctavesShowTheMeanOfTheBinsAPointSpans)
{
    class Echo final : public Znt::IFilterResponseSource
    {
    public:
        void computeImpulseResponse(std::vector<float>& response) override
        {
            response[0] = 1.0f;
            response[600] = 0.9f;
        }
        float getResponseSampleRate() const noexcept override { return 44100.0f; }
        std::int32_t getResponseDataVersion() const noexcept override { return 1; }
    } echo;
    const FilterResponseProvider provider(echo);
    // The window leaves the echo at 0.9 cos²(600 pi / 4096) = 0.72: a mean power of 1 + 0.72²,
    // 1.82 dB, between a notch of -11 dB and a peak of +4.7 dB.
    float lowest = 100.0f, highest = -100.0f;
    for (int i = 230; i < 256; ++i)
    {
        lowest = std::min(lowest, provider.getSample(i));
        highest = std::max(highest, provider.getSample(i));
    }
    EXPECT_NEAR(lowest, 1.82f, 1.0f) << "no notch of the comb shows in the top octave";
    EXPECT_NEAR(highest, 1.82f, 1.0f);
}

TEST(FilterResponseProvider, WindowIsTheRightHalfOfAHannWindowThenZero)
{
    const std::vector<float> input = FilterResponseProvider::makeWindowedInput(std::vector<float>(4096, 1.0f));
    ASSERT_EQ(input.size(), 4096u);
    EXPECT_EQ(input[0], 1.0f);
    EXPECT_NEAR(input[1024], 0.5f, 1e-6f);
    EXPECT_GT(input[2047], 0.0f);
    EXPECT_LT(input[2047], 1e-5f);
    for (std::size_t i = 2048; i < input.size(); ++i)
        ASSERT_EQ(input[i], 0.0f) << "sample " << i;
    // A shorter response is padded with zeros.
    EXPECT_EQ(FilterResponseProvider::makeWindowedInput({0.5f}).size(), 4096u);
}

// Whatever a filter writes beyond the 2048 samples it was asked for does not reach the curve.
TEST(FilterResponseProvider, SamplesBeyondTheImpulseLengthAreIgnored)
{
    TestFilter plain;
    plain.pole = 0.5f;
    TestFilter overlong = plain;
    overlong.extraLength = 4096;
    const FilterResponseProvider a(plain);
    const FilterResponseProvider b(overlong);
    EXPECT_EQ(a.getValues(), b.getValues());
}

TEST(FilterResponseProvider, RecomputesOnlyWhenTheVersionChanges)
{
    TestFilter filter;
    FilterResponseProvider provider(filter);
    ASSERT_EQ(provider.getVersion(), 1);
    const auto before = provider.getValues();

    filter.pole = 0.9f; // a change the filter did not announce: the display keeps its curve
    EXPECT_FALSE(provider.update(filter.getResponseDataVersion()));
    EXPECT_EQ(filter.computations, 1);
    EXPECT_EQ(provider.getValues(), before);

    filter.version = 2;
    EXPECT_TRUE(provider.update(filter.getResponseDataVersion()));
    EXPECT_EQ(filter.computations, 2);
    EXPECT_EQ(provider.getVersion(), 2);
    EXPECT_LT(provider.getSample(255), -10.0f);

    TestFilter unversioned;
    unversioned.version = 0;
    const FilterResponseProvider none(unversioned);
    EXPECT_EQ(unversioned.computations, 0);
}

TEST(FilterResponseProvider, PointsSpanNotesZeroTo128)
{
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    // Point 255 is note 128, about 13289.75 Hz: bin 4096 x 13289.75 / 44100.
    EXPECT_NEAR(FilterResponseProvider::binPosition(255, 44100.0f, scale), 1234.3f, 0.05f);
    EXPECT_NEAR(FilterResponseProvider::binPosition(0, 44100.0f, scale), 8.1758f * 4096.0f / 44100.0f, 1e-3f);
}

// Below about 13.3 kHz the top points would lie past the last level: they stop at it.
TEST(FilterResponseProvider, LowRatesClampThePositionToTheLastLevel)
{
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    for (float rate : {8000.0f, 11025.0f, 0.0f, -1.0f})
    {
        for (int i : {200, 250, 255})
        {
            const float position = FilterResponseProvider::binPosition(i, rate, scale);
            EXPECT_GE(position, 0.0f) << rate;
            EXPECT_LE(position, 4095.0f) << "point " << i << " at " << rate;
        }
        TestFilter filter;
        filter.pole = 0.5f;
        filter.sampleRate = rate;
        const FilterResponseProvider provider(filter);
        for (float v : provider.getValues())
            ASSERT_TRUE(std::isfinite(v)) << rate;
    }
    EXPECT_EQ(FilterResponseProvider::binPosition(255, 8000.0f, scale), 4095.0f);
}

// The curve runs to about 13.3 kHz at every rate; where that lies above fs / 2 the bins there
// mirror the band below, a response the filter does not have. A pass-through reads 0 dB up to
// the Nyquist frequency and the floor above it, a one-pole lowpass its own curve up to there.
TEST(FilterResponseProvider, PointsAboveTheNyquistFrequencyReadTheFloor)
{
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    for (const float rate : {22050.0f, 16000.0f, 11025.0f})
    {
        for (const float pole : {0.0f, 0.6f})
        {
            TestFilter filter;
            filter.pole = pole;
            filter.sampleRate = rate;
            const FilterResponseProvider provider(filter);
            int above = 0;
            for (int i = 0; i < 256; ++i)
            {
                const double f = scale.noteToFrequency(128.0f * static_cast<float>(i) / 255.0f);
                if (f > 0.5 * rate * 1.001)
                {
                    ++above;
                    EXPECT_EQ(provider.getSample(i), FilterResponseProvider::kFloorDb) << "point " << i << " at " << rate;
                }
                else if (f < 0.5 * rate * 0.97)
                    EXPECT_NEAR(provider.getSample(i), onePoleDb(pole, f, rate), 0.1) << "point " << i << " at " << rate;
            }
            EXPECT_GT(above, 0) << rate;
        }
    }
}
} // namespace
