#include "engine/oscillators/PerihelonDecimator.h"
#include "tests/engine/darnex/DarnexTestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using Znt::Osc::Perihelon::HalfBandDecimator;

namespace
{
/** The 19 taps h[0..18] of the filter: centre 0.5, odd distances from it as given, even zero. */
std::vector<float> taps()
{
    const float side[5] = {5042.0f / 16384, -1277.0f / 16384, 429.0f / 16384, -116.0f / 16384, 18.0f / 16384};
    std::vector<float> h(19, 0.0f);
    h[9] = 0.5f;
    for (int k = 0; k < 5; ++k)
        h[static_cast<std::size_t>(9 - (2 * k + 1))] = h[static_cast<std::size_t>(9 + 2 * k + 1)] = side[k];
    return h;
}

std::vector<float> decimate(HalfBandDecimator& d, const std::vector<float>& x)
{
    std::vector<float> y;
    for (std::size_t i = 0; i + 1 < x.size(); i += 2)
        y.push_back(d.process(x[i], x[i + 1]));
    return y;
}
} // namespace

TEST(PerihelonDecimator, ImpulseResponseIsThe19Taps)
{
    // output n = sum h[j] x[2n - j]: an impulse at input 0 shows the even taps, at input 1 the odd
    const std::vector<float> h = taps();
    for (int position : {0, 1})
    {
        HalfBandDecimator d;
        std::vector<float> x(40, 0.0f);
        x[static_cast<std::size_t>(position)] = 1.0f;
        const std::vector<float> y = decimate(d, x);
        for (std::size_t n = 0; n < y.size(); ++n)
        {
            const int j = static_cast<int>(2 * n) - position;
            const float expected = j >= 0 && j < 19 ? h[static_cast<std::size_t>(j)] : 0.0f;
            EXPECT_EQ(y[n], expected) << "impulse at " << position << ", output " << n;
        }
    }
}

TEST(PerihelonDecimator, ConstantOneIsExactFromTheTenthOutput)
{
    HalfBandDecimator d;
    const std::vector<float> y = decimate(d, std::vector<float>(60, 1.0f));
    for (std::size_t n = 0; n < 9; ++n)
        EXPECT_NE(y[n], 1.0f) << n;
    for (std::size_t n = 9; n < y.size(); ++n)
        EXPECT_EQ(y[n], 1.0f) << n;
    // clearing forgets the history
    d.clear();
    EXPECT_EQ(d.process(1.0f, 1.0f), HalfBandDecimator::c9);
}

TEST(PerihelonDecimator, PassesTheBandAndRejectsWhatWouldAlias)
{
    // gain of a sine at a fraction of the input rate, measured after decimation
    auto gainDb = [](double fraction) {
        HalfBandDecimator d;
        std::vector<float> x(8192);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2.0 * V3Test::testPi * fraction * static_cast<double>(i)));
        const std::vector<float> y = decimate(d, x);
        double sum = 0.0;
        for (std::size_t n = 100; n < y.size(); ++n)
            sum += static_cast<double>(y[n]) * y[n];
        return 10.0 * std::log10(sum / (static_cast<double>(y.size() - 100) * 0.5));
    };
    struct Case
    {
        double fraction; // of the input rate
        double low, high;
    };
    const Case cases[] = {
        {0.02, -0.01, 0.01}, {0.1, -0.01, 0.01}, // the band kept after decimation
        {0.35, -200.0, -40.0}, {0.4, -200.0, -70.0}, {0.45, -200.0, -80.0}, // folds below the new Nyquist
    };
    for (const Case& c : cases)
    {
        const double g = gainDb(c.fraction);
        EXPECT_GE(g, c.low) << c.fraction;
        EXPECT_LE(g, c.high) << c.fraction;
    }
}

TEST(PerihelonDecimator, TwoStagesDecimateFourToOne)
{
    HalfBandDecimator first, second;
    float last = 0.0f;
    for (int n = 0; n < 40; ++n)
    {
        const float a = first.process(1.0f, 1.0f);
        const float b = first.process(1.0f, 1.0f);
        last = second.process(a, b);
    }
    EXPECT_EQ(last, 1.0f);
}
