// The cutoff convention of the filter modules, the per-voice smoother and the sine pair.

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "kernel/TuningScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Znt::Filter;
using Tolvane::Dsp::ParameterSmoother;

TEST(CutoffScale, FrequencyAndTextOfNormalisedValues)
{
    struct Case
    {
        float v;
        float offset;
        float hz;
        const char* text;
        const char* what;
    };
    const Case cases[] = {
        {0.5f, 12.0f, 640.75f, "641 Hz", "note 75.5, halfway in Hz between notes 75 and 76"},
        {1.0f, 12.0f, 25087.7f, "25.09 kHz", "note 139: twice note 127"},
        {0.0f, 12.0f, 16.35f, "16 Hz", "note 12"},
        {1.0f, 0.0f, 12543.85f, "12.54 kHz", "note 127 without offset"},
    };
    for (const Case& c : cases)
    {
        const float hz = cutoffFrequency(c.v, c.offset);
        EXPECT_NEAR(hz, c.hz, c.hz * 2e-4f) << c.what;
        EXPECT_EQ(cutoffText(hz), c.text) << c.what;
    }
}

TEST(CutoffScale, TextRoundsToWholeHertzBelowOneKilohertz)
{
    EXPECT_EQ(cutoffText(999.5f), "1000 Hz");
    EXPECT_EQ(cutoffText(999.99f), "1000 Hz");
    EXPECT_EQ(cutoffText(1000.0f), "1.00 kHz");
    EXPECT_EQ(cutoffText(1500.0f), "1.50 kHz");
    EXPECT_EQ(cutoffText(1.75f * 12543.85f), "21.95 kHz");
}

TEST(CutoffScale, RangeEndsNormaliseToZeroAndOne)
{
    for (float offset : {0.0f, 12.0f, -7.0f})
    {
        const auto [lo, hi] = cutoffRange(offset);
        EXPECT_NEAR(normalizeCutoff(lo, offset), 0.0f, 1e-5f) << offset;
        EXPECT_NEAR(normalizeCutoff(hi, offset), 1.0f, 1e-5f) << offset;
    }
}

// Decided: the cutoff's own display text, typed back, reads as the frequency it shows (the plain
// kernel reader took "1.50 kHz" as 1.5 Hz, a negative normalised value).
TEST(CutoffScale, TypedTextTakesKilohertzAndHertzUnits)
{
    const float offset = 12.0f;
    const float v = 0.73f;
    const std::string shown = cutoffText(cutoffFrequency(v, offset));
    ASSERT_NE(shown.find("kHz"), std::string::npos);
    EXPECT_NEAR(cutoffTextToValue(shown, offset), v, 2e-3f) << shown;
    EXPECT_NEAR(cutoffTextToValue("1.5 khz", offset), normalizeCutoff(1500.0f, offset), 1e-6f);
    EXPECT_NEAR(cutoffTextToValue("641 Hz", offset), normalizeCutoff(641.0f, offset), 1e-6f);
    EXPECT_NEAR(cutoffTextToValue("641", offset), normalizeCutoff(641.0f, offset), 1e-6f);
    EXPECT_EQ(cutoffTextToValue("loud", offset), 0.0f);
    EXPECT_EQ(cutoffTextToValue("", offset), 0.0f);
}

TEST(ParameterSmoother, GlidesByItsPoleAndSettlesExactlyOnTheTarget)
{
    ParameterSmoother s;
    s.pole = 0.5f;
    s.setTarget(1.0f);
    EXPECT_FALSE(s.settled);
    EXPECT_FLOAT_EQ(s.threshold, 0.002f);
    EXPECT_EQ(s.step(), 0.5f);
    EXPECT_EQ(s.step(), 0.75f);
    EXPECT_EQ(s.step(), 0.875f);
    s.endOfBlock();
    EXPECT_FALSE(s.settled) << "0.125 left is above the threshold";
    for (int i = 0; i < 6; ++i)
        s.step();
    s.endOfBlock();
    EXPECT_TRUE(s.settled);
    EXPECT_EQ(s.current, 1.0f);
}

TEST(ParameterSmoother, ThresholdAndSettledFlagOfATarget)
{
    ParameterSmoother s;
    s.setTarget(1e-5f);
    EXPECT_EQ(s.threshold, 1e-6f) << "0.2 % of a tiny jump is raised to 1e-6";
    s.snapTo(0.25f);
    s.setTarget(0.25f);
    EXPECT_TRUE(s.settled) << "the value already current";
    s.step();
    EXPECT_EQ(s.current, 0.25f);
}

TEST(ParameterSmoother, PoleOfAGlideTime)
{
    ParameterSmoother s;
    s.reset(50.0f, 44100.0f);
    EXPECT_FLOAT_EQ(s.pole, std::exp(-6.2831855f / (50.0f * 0.001f * 44100.0f)));
    s.reset(0.0f, 44100.0f);
    EXPECT_EQ(s.pole, 0.0f);
    s.setTarget(3.0f);
    EXPECT_EQ(s.step(), 3.0f) << "time 0 jumps on the first stepped sample";
}

// Decided: a negative time would give a pole above 1 and a glide that runs off to infinity.
TEST(ParameterSmoother, NegativeTimeCountsAsZero)
{
    ParameterSmoother s;
    s.reset(-20.0f, 44100.0f);
    EXPECT_EQ(s.pole, 0.0f);
    s.reset(NAN, 44100.0f);
    EXPECT_EQ(s.pole, 0.0f);
    s.setTarget(1.0f);
    for (int i = 0; i < 10000; ++i)
        s.step();
    EXPECT_EQ(s.current, 1.0f);
}

TEST(CutoffSinePair, PolynomialsMeetTheEndsAndStayClose)
{
    float s = 0.0f, c = 0.0f;
    Tolvane::Dsp::cutoffSinePair<true>(0.5f, s, c);
    EXPECT_EQ(s, 1.0f);
    EXPECT_NEAR(c, 0.0f, 1e-7f);
    EXPECT_NE(c, 0.0f) << "single precision leaves about 6e-8";
    Tolvane::Dsp::cutoffSinePair<true>(0.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    for (int i = 0; i <= 100; ++i)
    {
        const float x = 0.005f * static_cast<float>(i);
        Tolvane::Dsp::cutoffSinePair<true>(x, s, c);
        EXPECT_NEAR(s, std::sin(3.14159265 * x), 4e-4) << x;
        EXPECT_NEAR(c, std::cos(3.14159265 * x), 3e-3) << x;
    }
}

// Decided: the cores hold the cutoff below half the sub-step rate (the tangent's pole).
TEST(CutoffSinePair, CoreCutoffStopsBelowHalfTheRate)
{
    EXPECT_LT(Tolvane::Dsp::clampCoreCutoff(0.5f), 0.5f);
    EXPECT_LT(Tolvane::Dsp::clampCoreCutoff(3.0f), 0.5f);
    EXPECT_EQ(Tolvane::Dsp::clampCoreCutoff(-1.0f), 0.0f);
    EXPECT_EQ(Tolvane::Dsp::clampCoreCutoff(NAN), 0.0f);
    EXPECT_EQ(Tolvane::Dsp::clampCoreCutoff(0.25f), 0.25f);
}
