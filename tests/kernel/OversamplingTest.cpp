#include "kernel/Decimator.h"
#include "kernel/Upsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Tolvane::Decimator;
using Tolvane::Upsampler;

// The 35-tap impulse response laid out from the table: centre 0.5, odd offsets from the centre.
std::vector<double> impulseResponse()
{
    std::vector<double> h(35, 0.0);
    h[17] = Decimator::taps[0];
    for (int i = 1; i < 10; ++i)
    {
        const int offset = 2 * i - 1;
        h[static_cast<std::size_t>(17 - offset)] = Decimator::taps[static_cast<std::size_t>(i)];
        h[static_cast<std::size_t>(17 + offset)] = Decimator::taps[static_cast<std::size_t>(i)];
    }
    return h;
}

std::vector<float> decimate(const std::vector<float>& x)
{
    Decimator d;
    std::vector<float> y(x.size() / 2);
    d.process(x.data(), y.data(), static_cast<int>(y.size()));
    return y;
}

TEST(Decimator, ImpulseAtAnEvenPositionGivesTheMirroredSideTaps)
{
    const int m0 = 3;
    std::vector<float> x(80, 0.0f);
    x[2 * m0] = 1.0f;
    const auto y = decimate(x);
    const auto h = impulseResponse();
    for (int m = 0; m < static_cast<int>(y.size()); ++m)
    {
        const int k = 2 * m - 2 * m0;
        const float expected = (k >= 0 && k <= 34) ? static_cast<float>(h[static_cast<std::size_t>(k)]) : 0.0f;
        EXPECT_EQ(y[static_cast<std::size_t>(m)], expected) << "output " << m;
    }
    EXPECT_EQ(y[m0], Decimator::taps[9]) << "smallest tap first";
    EXPECT_EQ(y[m0 + 8], Decimator::taps[1]);
    EXPECT_EQ(y[m0 + 9], Decimator::taps[1]);
    EXPECT_EQ(y[m0 + 17], Decimator::taps[9]);
}

TEST(Decimator, ImpulseAtAnOddPositionMeetsOnlyTheCentreTap)
{
    const int m0 = 5;
    std::vector<float> x(80, 0.0f);
    x[2 * m0 + 1] = 1.0f;
    const auto y = decimate(x);
    for (int m = 0; m < static_cast<int>(y.size()); ++m)
        EXPECT_EQ(y[static_cast<std::size_t>(m)], m == m0 + 9 ? 0.5f : 0.0f) << "output " << m;
}

TEST(Decimator, ConstantInputSettlesAtTheSumOfTheTaps)
{
    const auto y = decimate(std::vector<float>(200, 1.0f));
    EXPECT_NEAR(y.back(), 0.999955f, 2e-6f);
    EXPECT_EQ(y[0], Decimator::taps[9]);
}

TEST(Decimator, MatchesTheDirectFormAcrossBlocksAndInPlace)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(1024);
    for (auto& v : x)
        v = dist(rng);

    const auto h = impulseResponse();
    std::vector<double> reference(x.size() / 2, 0.0);
    for (std::size_t m = 0; m < reference.size(); ++m)
        for (int k = 0; k < 35; ++k)
        {
            const long i = static_cast<long>(2 * m) - k;
            if (i >= 0)
                reference[m] += h[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(i)];
        }

    // Uneven block lengths, processed in place, continue the same stream.
    Decimator d;
    std::vector<float> buffer = x;
    std::vector<float> y;
    const int blocks[] = {1, 7, 64, 3, 181, 256};
    std::size_t pos = 0;
    for (int n : blocks)
    {
        float* p = buffer.data() + 2 * pos;
        d.process(p, p, n);
        y.insert(y.end(), p, p + n);
        pos += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(pos, reference.size());
    for (std::size_t m = 0; m < reference.size(); ++m)
        EXPECT_NEAR(y[m], reference[m], 2e-6) << "output " << m;

    d.reset();
    std::vector<float> again(4);
    d.process(x.data(), again.data(), 4);
    EXPECT_EQ(again, std::vector<float>(decimate(std::vector<float>(x.begin(), x.begin() + 8))));
}

TEST(Upsampler, InterpolatesLinearlyFromThePreviousSample)
{
    struct Case
    {
        int stages;
        std::vector<float> input;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {1, {1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {2, {4.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f}},
        {0, {0.25f, -0.5f}, {0.25f, -0.5f}},
    };
    for (const auto& c : cases)
    {
        Upsampler u;
        u.setStages(c.stages);
        std::vector<float> out(c.expected.size(), -9.0f);
        u.process(c.input.data(), out.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(out, c.expected) << "stages " << c.stages;
        EXPECT_EQ(u.getLastSample(), c.input.back());
    }
}

TEST(Upsampler, StagesAreLimitedToFourAndResetTheLastSample)
{
    Upsampler u;
    u.setStages(1);
    const float one = 1.0f;
    float out[2];
    u.process(&one, out, 1);
    u.setStages(7);
    EXPECT_EQ(u.getFactor(), 16);
    EXPECT_EQ(u.getStep(), 1.0f / 16.0f);
    EXPECT_EQ(u.getLastSample(), 0.0f);
    std::vector<float> sixteen(16);
    u.process(&one, sixteen.data(), 1);
    EXPECT_EQ(sixteen.front(), 1.0f / 16.0f);
    EXPECT_EQ(sixteen.back(), 1.0f);
}
} // namespace
