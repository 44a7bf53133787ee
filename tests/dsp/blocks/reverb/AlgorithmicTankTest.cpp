#include "dsp/blocks/reverb/AlgorithmicTank.h"
#include "dsp/blocks/reverb/HouseholderNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

namespace
{
AlgorithmicTank makeTank(float fs, float seconds, float ratio)
{
    AlgorithmicTank tank;
    tank.setSampleRate(fs);
    tank.setTapPositions(seconds, ratio);
    tank.setAllpassCoefficients(0.7f, 0.3f);
    return tank;
}
} // namespace

TEST(AlgorithmicTank, BufferCoefficientsAndPositions)
{
    AlgorithmicTank tank = makeTank(44100.0f, 1.0f, 0.5f);
    EXPECT_EQ(tank.lastIndex, 88200);
    EXPECT_EQ(tank.store.size(), 88201u);
    const float expected[10] = {0.7f, 0.66f, 0.62f, 0.58f, 0.54f, 0.5f, 0.46f, 0.42f, 0.38f, 0.34f};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(tank.coefficient[k], expected[k], 1e-6f) << k;
    EXPECT_EQ(tank.position[10], 44100);
    for (int k = 1; k < 10; ++k)
        EXPECT_LT(tank.position[k], tank.position[k + 1]) << k;
}

TEST(AlgorithmicTank, OutputTapInterpolatesSignedSectionOutputs)
{
    AlgorithmicTank a = makeTank(48000.0f, 0.05f, 0.6f);
    AlgorithmicTank b = makeTank(48000.0f, 0.05f, 0.6f);
    a.setOutputTap(9.5f);
    b.setOutputTap(0.0f);
    for (int n = 0; n < 6000; ++n)
    {
        const float x = (n % 97 == 0) ? 1.0f : 0.0f;
        float out = 0.0f, tap = 0.0f, outB = 0.0f, tapB = 0.0f;
        a.process(x, out, tap);
        b.process(x, outB, tapB);
        ASSERT_FLOAT_EQ(tap, 0.5f * out) << n;
        ASSERT_EQ(out, outB);
    }
    b.setOutputTap(42.0f);
    EXPECT_EQ(b.tapIndex, 9);
}

TEST(AlgorithmicTank, CoincidingPositionsEachStayInsideTheBuffer)
{
    // Ratio 1 puts positions 1..10 on one value: each must wrap on its own.
    AlgorithmicTank tank = makeTank(32000.0f, 0.01f, 1.0f);
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(tank.position[k], tank.position[10]);
    std::vector<float> out(200000);
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        float tap = 0.0f;
        tank.process(n % 1000 == 0 ? 1.0f : 0.0f, out[n], tap);
        for (int k = 1; k <= 10; ++k)
            ASSERT_TRUE(tank.position[k] >= 0 && tank.position[k] <= tank.lastIndex) << "sample " << n << " position " << k;
        ASSERT_TRUE(std::isfinite(out[n]));
    }
}

TEST(AlgorithmicTank, LowpassAboveTwentyKilohertzOpensTowardFlat)
{
    AlgorithmicTank tank = makeTank(96000.0f, 0.1f, 0.5f);
    tank.setHighpassFrequency(1.0f);
    tank.setLowpassFrequency(30000.0f);
    EXPECT_EQ(tank.lowpassOpening, 1.0f);
    EXPECT_NEAR(tank.magnitudeAt(0.3f), 1.0f, 1e-3f);
    tank.setLowpassFrequency(25000.0f);
    EXPECT_EQ(tank.lowpassFrequency, 20000.0f);
    EXPECT_EQ(tank.lowpassOpening, 0.5f);
    tank.setLowpassFrequency(10000.0f);
    EXPECT_EQ(tank.lowpassFrequency, 10000.0f);
    EXPECT_EQ(tank.lowpassOpening, 0.5f);
    EXPECT_LT(tank.magnitudeAt(0.3f), 0.5f);
}

TEST(HouseholderNetwork, GeometricLengthsAndImpulseArrivals)
{
    HouseholderNetwork net;
    ASSERT_TRUE(net.setLengths(1000.0f, 1.0f, 1.5f));
    const std::int32_t expected[4] = {1000, 1500, 2250, 3375};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(net.length[k], expected[k]);
    net.setDecay(0.0f);
    EXPECT_EQ(net.feedback, 0.0f);
    std::vector<int> arrivals;
    for (int n = 0; n < 4000; ++n)
        if (const float y = net.process(n == 0 ? 1.0f : 0.0f); y != 0.0f)
        {
            EXPECT_EQ(y, 1.0f);
            arrivals.push_back(n);
        }
    EXPECT_EQ(arrivals, (std::vector<int>{1000, 1500, 2250, 3375}));
}

TEST(HouseholderNetwork, RejectsEmptyOrHugeLinesAndKeepsItsSettings)
{
    HouseholderNetwork net;
    EXPECT_EQ(net.process(1.0f), 0.0f) << "silent before any length";
    ASSERT_TRUE(net.setLengths(10.0f, 1.0f, 2.0f));
    for (const auto& [a, b, c] : {std::tuple{0.0f, 1.0f, 1.5f}, std::tuple{10.0f, 1.0f, 0.01f}, std::tuple{NAN, 1.0f, 1.0f},
                                   std::tuple{1e9f, 1.0f, 1.0f}, std::tuple{-5.0f, 1.0f, 1.0f}})
    {
        EXPECT_FALSE(net.setLengths(a, b, c)) << a << " " << c;
        EXPECT_EQ(net.length[3], 80);
    }
    net.setDecay(-10.0f);
    EXPECT_EQ(net.feedback, 0.0f) << "a negative decay would give a growing loop";
    net.setDecay(0.5f);
    EXPECT_NEAR(net.feedback, 1.0f - std::exp(-4.25f), 1e-6f);
    float peak = 0.0f;
    for (int n = 0; n < 100000; ++n)
        peak = std::max(peak, std::fabs(net.process(n == 0 ? 1.0f : 0.0f)));
    EXPECT_LT(peak, 4.0f);
}
