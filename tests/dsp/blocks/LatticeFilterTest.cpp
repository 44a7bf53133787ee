#include "dsp/blocks/filters/LatticeFilter.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Olvex::J5M::LatticeFilter;

TEST(LatticeFilter, ImpulseThroughOneStage)
{
    const float k[1] = {0.5f};
    const float gain = 1.0f;
    LatticeFilter f;
    f.configure(k, 1, &gain, 1);
    f.clear();
    float x[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    f.synthesize(x, 4, 1);
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(x[1], -0.5f);
    EXPECT_EQ(x[2], 0.25f);
    EXPECT_EQ(x[3], -0.125f);
}

TEST(LatticeFilter, ZeroCoefficientsScaleByTheGain)
{
    const float k[2] = {0.0f, 0.0f};
    const float gain = 0.5f;
    LatticeFilter f;
    f.configure(k, 2, &gain, 1);
    auto noise = V3Test::whiteNoise(100);
    auto x = noise;
    f.synthesize(x.data(), 100, 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i], 0.5f * noise[i]);
    x = noise;
    f.analyse(x.data(), 100, 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i], 0.5f * noise[i]);
}

// analyse with the reflection coefficients of a signal whitens it, and synthesize undoes analyse.
TEST(LatticeFilter, AnalysisAndSynthesisAreInverses)
{
    // An all-pole signal: noise through a resonance.
    auto noise = V3Test::whiteNoise(4096);
    std::vector<float> signal(noise.size());
    double y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        const double y = noise[i] + 1.6 * y1 - 0.8 * y2;
        signal[i] = static_cast<float>(y);
        y2 = y1;
        y1 = y;
    }
    float k[16] = {};
    const float residual = LatticeFilter::computeReflectionCoefficients(k, 16, signal.data(), static_cast<std::int64_t>(signal.size()));
    EXPECT_GT(residual, 0.0f);
    for (float v : k)
        EXPECT_LT(std::fabs(v), 1.0f);

    const float one = 1.0f;
    LatticeFilter analyser, synthesiser;
    analyser.configure(k, 16, &one, 1);
    synthesiser.configure(k, 16, &one, 1);
    auto x = signal;
    analyser.analyse(x.data(), static_cast<std::int64_t>(x.size()), 1);
    double before = 0, after = 0;
    for (std::size_t i = 100; i < x.size(); ++i)
    {
        before += double(signal[i]) * signal[i];
        after += double(x[i]) * x[i];
    }
    EXPECT_LT(after, before * 0.2) << "the prediction error is far smaller than the signal";
    synthesiser.synthesize(x.data(), static_cast<std::int64_t>(x.size()), 1);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(x[i], signal[i], 1e-3f * (1.0f + std::fabs(signal[i]))) << i;
}

TEST(LatticeFilter, ConfigureKeepsStateUnlessTheShapeChanges)
{
    const float k1[2] = {0.3f, -0.2f}, k2[2] = {0.1f, 0.4f};
    const float gain = 1.0f;
    LatticeFilter f;
    f.configure(k1, 2, &gain, 1);
    float x[3] = {1.0f, 0.5f, 0.25f};
    f.synthesize(x, 3, 1);
    const float kept = f.channelRow(0)[0];
    EXPECT_NE(kept, 0.0f);
    f.configure(k2, 2, &gain, 1);
    EXPECT_EQ(f.channelRow(0)[0], kept) << "new values, same shape: state kept";
    f.configure(k2, 1, &gain, 1);
    EXPECT_EQ(f.getOrder(), 1);
    EXPECT_EQ(f.channelRow(0)[0], 0.0f) << "new order: state zeroed";
    f.synthesize(x, 3, 1);
    f.clear();
    EXPECT_EQ(f.channelRow(0)[0], 0.0f);
}

TEST(LatticeFilter, InterleavedChannelsUseSeparateStates)
{
    const float k[1] = {0.5f};
    const float gain = 1.0f;
    LatticeFilter two;
    two.configure(k, 1, &gain, 2);
    // Impulse in one channel, silence in the other, interleaved.
    float x[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    two.synthesize(x, 5, 1);
    two.synthesize(x + 5, 3, 1); // the rotation continues across calls
    const float expectedA[4] = {1.0f, -0.5f, 0.25f, -0.125f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(x[2 * i], expectedA[i]) << i;
        EXPECT_EQ(x[2 * i + 1], 0.0f) << i;
    }
    // Stride: every second float of a buffer.
    LatticeFilter one;
    one.configure(k, 1, &gain, 1);
    float y[8] = {1, 9, 0, 9, 0, 9, 0, 9};
    one.synthesize(y, 4, 2);
    EXPECT_EQ(y[2], -0.5f);
    EXPECT_EQ(y[6], -0.125f);
    EXPECT_EQ(y[1], 9.0f) << "floats between the strides untouched";
}

TEST(LatticeFilter, LevinsonDurbinCases)
{
    float out[4] = {7, 7, 7, 7};
    const std::vector<float> silent(64, 0.0f);
    EXPECT_EQ(LatticeFilter::computeReflectionCoefficients(out, 4, silent.data(), 64), 0.0f);

    const float c = 0.5f;
    const std::vector<float> constant(64, c);
    const float g = LatticeFilter::computeReflectionCoefficients(out, 1, constant.data(), 64);
    EXPECT_FLOAT_EQ(out[0], -63.0f / 64.064f);
    const double e = 64.064 * c * c * (1.0 - std::pow(63.0 / 64.064, 2.0));
    EXPECT_NEAR(g, std::sqrt(e), 1e-4);

    const float r[1] = {4.0f};
    EXPECT_FLOAT_EQ(LatticeFilter::reflectionFromAutocorrelation(out, 0, r), std::sqrt(4.004f));
    // Orders past 127 are limited to the recursion's arrays.
    std::vector<float> many(200, 0.0f), sig = V3Test::whiteNoise(1000);
    EXPECT_GT(LatticeFilter::computeReflectionCoefficients(many.data(), 500, sig.data(), 1000), 0.0f);
    EXPECT_EQ(many[127], 0.0f);
    EXPECT_NE(many[126], 0.0f);
}
