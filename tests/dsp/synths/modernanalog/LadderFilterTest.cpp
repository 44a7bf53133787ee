#include "dsp/synths/modernanalog/LadderFilter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ladderFilterTest
{
using Olvex::J5M::ModernLadderFilter;

// Steady-state gain of a sine at f (normalised frequency) through mode m.
double sineGain(int mode, float cutoff, float resonance, double f, float amplitude = 0.01f)
{
    ModernLadderFilter lf;
    lf.setMode(mode);
    lf.setCoefficients(cutoff, resonance);
    double in = 0.0, out = 0.0;
    const int n = 48000;
    for (int i = 0; i < n; ++i)
    {
        const float x = amplitude * static_cast<float>(std::sin(2.0 * M_PI * f * i));
        const float y = lf.process(x);
        if (i >= n / 2)
        {
            in += static_cast<double>(x) * x;
            out += static_cast<double>(y) * y;
        }
    }
    return std::sqrt(out / in);
}

TEST(ModernLadderFilter, ModeTableShapesTheResponse)
{
    const struct
    {
        int mode;
        double f;
        double lo, hi;
        const char* what;
    } cases[] = {
        {0, 0.001, 1.10, 1.13, "LP24 passes a low sine at 0.7 x 1.6 = 1.12"},
        {0, 0.2, 0.0, 0.05, "LP24 stops far above the cutoff"},
        {3, 0.2, 0.05, 0.6, "LP6 falls off gently"},
        {4, 0.0005, 0.0, 0.01, "HP24 stops a low sine"},
        {5, 0.0005, 0.0, 0.05, "HP12 stops a low sine"},
        {6, 0.0005, 0.0, 0.01, "BP24 stops a low sine"},
        {6, 0.2, 0.0, 0.05, "BP24 stops a high sine"},
    };
    for (const auto& c : cases)
    {
        const float cutoff = c.mode == 0 && c.f < 0.01 ? 0.49f : 0.02f;
        const double g = sineGain(c.mode, cutoff, 0.0f, c.f);
        EXPECT_GT(g, c.lo) << c.what;
        EXPECT_LT(g, c.hi) << c.what;
    }
    EXPECT_FLOAT_EQ(ModernLadderFilter::modes[0].inputGain * ModernLadderFilter::modes[0].outputGain, 1.12f);
    EXPECT_EQ(ModernLadderFilter::modes[4].mix[1], -4.0f);
    EXPECT_FALSE(ModernLadderFilter::modes[3].saturate);
}

TEST(ModernLadderFilter, SetModeClearsTheStatesAndResonanceRings)
{
    ModernLadderFilter lf;
    lf.setMode(0);
    lf.setCoefficients(0.05f, 0.9f);
    for (int i = 0; i < 100; ++i)
        lf.process(1.0f);
    EXPECT_NE(lf.getState()[3], 0.0f);
    for (int mode = 0; mode < 8; ++mode)
    {
        lf.process(0.5f);
        lf.setMode(mode);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(lf.getState()[s], 0.0f) << mode;
    }
    lf.setMode(42); // out of range: limited
    EXPECT_EQ(lf.getMode(), 7);
    // High resonance stays bounded (the feedback saturates).
    lf.setMode(0);
    lf.setCoefficients(0.3f, 1.0f);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
        peak = std::max(peak, std::fabs(lf.process(i == 0 ? 1.0f : 0.0f)));
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 10.0f);
    EXPECT_FLOAT_EQ(lf.outputGain, 4.1f * 0.7f + 1.0f);
}

TEST(ModernLadderFilter, ProcessAllocatesNothing)
{
    ModernLadderFilter lf;
    lf.setMode(2);
    V3Test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 4096; ++i)
    {
        if (i % 32 == 0)
            lf.setCoefficients(0.01f + 0.4f * (i / 4096.0f), 0.5f);
        sum += lf.process(std::sin(0.01f * i));
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}
} // namespace ladderFilterTest
