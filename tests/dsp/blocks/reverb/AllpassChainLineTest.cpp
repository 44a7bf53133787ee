#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/GlidingAllpassChainLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

namespace
{
// Feeds an impulse and returns the index of the first output above half.
template <typename Step>
int impulseArrival(Step&& step, int limit)
{
    for (int n = 0; n < limit; ++n)
        if (std::fabs(step(n == 0 ? 1.0f : 0.0f)) > 0.5f)
            return n;
    return -1;
}
} // namespace

TEST(AllpassChainLine, SetDelayTruncatesRaisesAndCaps)
{
    struct Case
    {
        float x;
        std::int32_t expected; // with a 100-sample line (maxIndex 99)
        const char* what;
    };
    const Case cases[] = {{-3.7f, 1, "negative raised to 1"},  {10.9f, 11, "truncated, plus one"}, {0.0f, 1, "zero is one"},
                          {1e9f, 99, "capped at maxIndex"},    {NAN, 1, "NaN counts as negative"}, {98.5f, 99, "last usable"}};
    AllpassChainLine line;
    ModulatedAllpassChainLine modulated;
    line.setLength(100);
    modulated.setLength(100);
    for (const Case& c : cases)
    {
        line.setDelay(0, c.x);
        modulated.setDelay(0, c.x);
        EXPECT_EQ(line.delay[0], c.expected) << c.what;
        EXPECT_EQ(modulated.delay[0], c.expected) << c.what;
    }
}

TEST(AllpassChainLine, ZeroCoefficientsMakeAPureDelayOfTheStageSum)
{
    AllpassChainLine line;
    line.setLength(200);
    const float delays[6] = {3, 5, 7, 11, 13, 17};
    int sum = 0;
    for (int j = 0; j < 6; ++j)
    {
        line.setDelay(j, delays[j] - 1.0f);
        sum += line.delay[j];
    }
    EXPECT_EQ(impulseArrival([&](float x) { return line.process(x); }, 1000), sum);
}

TEST(AllpassChainLine, SetLengthReusesAStoreOfTheSameSizeAndReplacesAnother)
{
    AllpassChainLine line;
    line.setLength(64);
    const float* first = line.store[0].data();
    line.process(1.0f);
    line.setLength(64);
    EXPECT_EQ(line.store[0].data(), first);
    for (float v : line.store[0])
        EXPECT_EQ(v, 0.0f);
    line.setLength(65);
    EXPECT_EQ(line.store[0].size(), 66u);
}

TEST(AllpassChainLine, GainZeroPassesOnlyTheBias)
{
    AllpassChainLine line;
    line.setLength(32);
    for (int j = 0; j < 6; ++j)
    {
        line.setCoefficient(j, 0.5f);
        line.setDelay(j, 2.0f);
    }
    for (int n = 0; n < 20; ++n)
        line.process(1.0f);
    for (int n = 0; n < 20; ++n)
        EXPECT_LT(std::fabs(line.processWithGain(1.0f, 0.0f)), 1e-17f);
}

TEST(ModulatedAllpassChainLine, FractionalOffsetInterpolatesBetweenNeighbours)
{
    // All coefficients 0: each stage is a delay of delay[j] + m. With m = 2.25 an impulse through
    // one effective stage of delay 3 + 2.25 arrives as 0.75 at 5 and 0.25 at 6 samples.
    ModulatedAllpassChainLine line;
    line.setLength(64);
    for (int j = 0; j < 6; ++j)
        line.delay[j] = 1;
    line.delay[0] = 3;
    // Stages 1..5 each add 1 + 2 = 3 samples (m = 2.25 in every stage); measure stage 0's output.
    std::vector<float> out;
    for (int n = 0; n < 12; ++n)
    {
        line.process(n == 0 ? 1.0f : 0.0f, 2.25f);
        out.push_back(line.stageOut[0]);
    }
    EXPECT_NEAR(out[5], 0.75f, 1e-6f);
    EXPECT_NEAR(out[6], 0.25f, 1e-6f);
    EXPECT_NEAR(out[4] + out[7], 0.0f, 1e-6f);
}

TEST(DampingRule, WorkedValuesAndLimits)
{
    MultiChannelOnePole<4> lp;
    lp.setLowpass(0.01f);
    EXPECT_NEAR(lp.c, 0.969067f, 1e-6f);
    EXPECT_NEAR(lp.k, 0.0154663f, 1e-6f);
    MultiChannelOnePole<4> hp;
    hp.setHighpass(0.9f);
    EXPECT_NEAR(hp.c, -0.72654f, 1e-5f);
    EXPECT_NEAR(hp.k, 0.13673f, 1e-5f);
    EXPECT_EQ(dampingCoefficient(0.0f), dampingCoefficient(0.0004f));
    EXPECT_EQ(dampingCoefficient(1.0f), dampingCoefficient(0.9995f));
    EXPECT_TRUE(std::isfinite(dampingCoefficient(2.0f)));
    EXPECT_TRUE(std::isfinite(dampingCoefficient(NAN)));
}

TEST(DampingRule, UnityAtThePassEnd)
{
    MultiChannelOnePole<5> f;
    f.setLowpass(0.2f);
    float y = 0.0f;
    for (int n = 0; n < 2000; ++n)
        y = f.processLowpass(3, 1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);
    f.setHighpass(0.2f);
    f.reset();
    for (int n = 0; n < 2000; ++n)
        y = f.processHighpass(4, (n & 1) ? 1.0f : -1.0f);
    EXPECT_NEAR(std::fabs(y), 1.0f, 1e-4f);
    EXPECT_EQ(f.state[0].y1, 0.0f) << "other channels untouched";
}

TEST(GlidingAllpassChainLine, GlideTakesExactly8000Samples)
{
    GlidingAllpassChainLine line;
    line.setLength(500);
    for (int j = 0; j < 6; ++j)
        line.setDelay(j, true, 49.0f);
    ASSERT_EQ(line.delay[0], 50.0f);
    line.setDelay(0, false, 100.0f);
    EXPECT_NEAR(line.step[0], 51.0f / 8000.0f, 1e-7f);
    for (int n = 0; n < 7999; ++n)
        line.process(0.0f);
    EXPECT_EQ(line.glideCount, 1);
    const float beforeLast = line.delay[0];
    line.process(0.0f);
    EXPECT_EQ(line.delay[0], beforeLast + line.step[0]);
    EXPECT_NEAR(line.delay[0], 101.0f, 0.05f) << "8000 float additions end a little off";
    EXPECT_EQ(line.glideCount, 0);
    const float ended = line.delay[0];
    line.process(0.0f);
    EXPECT_EQ(line.delay[0], ended) << "stays where the glide ended";
}

TEST(GlidingAllpassChainLine, OnlyStageZeroStartsTheGlide)
{
    GlidingAllpassChainLine line;
    line.setLength(500);
    for (int j = 0; j < 6; ++j)
        line.setDelay(j, true, 49.0f);
    line.setDelay(3, false, 100.0f);
    for (int n = 0; n < 100; ++n)
        line.process(0.0f);
    EXPECT_EQ(line.delay[3], 50.0f);
}

TEST(GlidingAllpassChainLine, LimitsAndTruncation)
{
    GlidingAllpassChainLine line;
    line.setLength(64);
    line.setDelay(0, true, -5.0f);
    EXPECT_EQ(line.delay[0], 1.0f);
    line.setDelay(0, true, 1000.0f);
    EXPECT_EQ(line.delay[0], line.maxDelay);
    EXPECT_EQ(line.maxDelay, 63.0f);
    // 10.9 is stored unrounded; the read truncates to 10 (delays 10 + 5 x 1 with zero coefficients).
    line.setDelay(0, true, 9.9f);
    EXPECT_FLOAT_EQ(line.delay[0], 10.9f);
    for (int j = 1; j < 6; ++j)
        line.setDelay(j, true, 0.0f);
    EXPECT_EQ(impulseArrival([&](float x) { return line.process(x); }, 200), 15);
}
