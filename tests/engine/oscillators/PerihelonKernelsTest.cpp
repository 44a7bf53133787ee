#include "engine/oscillators/PerihelonKernels.h"
#include "tests/engine/darnex/DarnexTestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Znt::Osc::Perihelon;

namespace
{
/** Runs an oscillator from its note-on state at a fixed increment with the given levels. */
std::vector<float> run(bool highQuality, float increment, const ShapeLevels& levels, int steps, float c = voiceFeedbackConstant)
{
    OscState s;
    s.noteOn();
    float triangle = 0.0f;
    float sine = 0.0f;
    std::vector<float> out(static_cast<std::size_t>(steps));
    for (float& y : out)
    {
        setOscillatorIncrement(s, increment);
        y = highQuality ? stepOscillatorHq(s, triangle, sine, 0.0f, 0.0f, c, levels.square, levels.saw, levels.triangle, levels.sine)
                        : stepOscillator(s, triangle, sine, 0.0f, 0.0f, c, levels.square, levels.saw, levels.triangle, levels.sine);
    }
    return out;
}

ShapeLevels only(float ShapeLevels::*shape)
{
    ShapeLevels l;
    l.*shape = 1.0f;
    return l;
}
} // namespace

TEST(PerihelonKernels, FeedbackCoefficientFollowsTheSampleRate)
{
    struct Case
    {
        float rate;
        float expected;
    };
    const Case cases[] = {{44100.0f, 0.37427798f}, {48000.0f, 0.35465640f}, {88200.0f, 0.23089838f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(feedbackCoefficient(c.rate, voiceFeedbackConstant), c.expected) << c.rate;
    EXPECT_FLOAT_EQ(feedbackCoefficient(44100.0f, displayFeedbackConstant), 0.31408376f);
}

TEST(PerihelonKernels, SineStartsAtNoteOnPhaseAndCyclesEvery200StepsAtIncrement0_02)
{
    const std::vector<float> y = run(false, 0.02f, only(&ShapeLevels::sine), 2000);
    EXPECT_EQ(y[0], StandardShape::apply(-0.99f));
    EXPECT_NEAR(y[0], -0.0512f, 0.0005f);
    // the sine phase moves at half the increment: one cycle per 200 steps
    EXPECT_NEAR(V3Test::zeroCrossingFrequency(y, 1.0), 1.0 / 200.0, 1e-6);
    for (std::size_t n = 0; n + 200 < y.size(); n += 37)
        EXPECT_NEAR(y[n + 200], y[n], 1e-4f) << n;
}

TEST(PerihelonKernels, SquareSawAndTriangleRepeatEveryTwoOverIncrementSteps)
{
    for (bool hq : {false, true})
        for (float ShapeLevels::*shape : {&ShapeLevels::square, &ShapeLevels::saw, &ShapeLevels::triangle})
            for (float increment : {0.01f, 0.02f, 0.04f, 0.1f, 0.25f})
            {
                const int period = static_cast<int>(2.0f / increment + 0.5f);
                const std::vector<float> y = run(hq, increment, only(shape), 40 * period);
                for (int n = 20 * period; n < 21 * period; ++n)
                    ASSERT_NEAR(y[static_cast<std::size_t>(n + period)], y[static_cast<std::size_t>(n)], 2e-3f)
                        << "hq " << hq << " increment " << increment;
                // and not a shorter period: half a period later the square and triangle are inverted
                if (shape != &ShapeLevels::saw)
                {
                    const double measured = V3Test::zeroCrossingFrequency(std::vector<float>(y.begin() + 10 * period, y.end()), 1.0);
                    EXPECT_NEAR(measured * period, 1.0, 1e-3) << "hq " << hq << " increment " << increment;
                }
            }
}

TEST(PerihelonKernels, IncrementsAreCappedAtHalf)
{
    struct Case
    {
        float i;
        float squareAndSaw;
        float sine;
    };
    const Case cases[] = {{0.3f, 0.3f, 0.15f}, {0.5f, 0.5f, 0.25f}, {0.8f, 0.5f, 0.4f}, {1.5f, 0.5f, 0.5f}};
    for (const Case& c : cases)
    {
        OscState s;
        setOscillatorIncrement(s, c.i);
        EXPECT_EQ(s.sawIncrement, c.squareAndSaw);
        EXPECT_EQ(s.squareIncrement, c.squareAndSaw);
        EXPECT_EQ(s.sineIncrement, c.sine);
    }
    // above Nyquist the wave is the same as at the cap
    EXPECT_EQ(run(false, 0.9f, only(&ShapeLevels::square), 100), run(false, 0.5f, only(&ShapeLevels::square), 100));
}

TEST(PerihelonKernels, ShapesPeakAtUnityAndBelowIt)
{
    float standardPeak = 0.0f, hqPeak = 0.0f, standardTrough = 0.0f;
    for (int i = -10000; i <= 10000; ++i)
    {
        const float m = static_cast<float>(i) / 10000.0f;
        standardPeak = std::max(standardPeak, StandardShape::apply(m));
        standardTrough = std::min(standardTrough, StandardShape::apply(m));
        hqPeak = std::max(hqPeak, HighQualityShape::apply(m));
    }
    EXPECT_NEAR(standardPeak, 1.0f, 1e-5f);
    EXPECT_NEAR(standardTrough, -1.0f, 1e-5f);
    EXPECT_NEAR(StandardShape::apply(0.57735027f), 1.0f, 1e-6f);
    // ((0.5 m² − 1.5) m³ + m) K peaks where 2.5 m⁴ − 4.5 m² + 1 = 0, at m² = (4.5 − √10.25) / 5
    const float mPeak = std::sqrt((4.5f - std::sqrt(10.25f)) / 5.0f);
    EXPECT_NEAR(hqPeak, HighQualityShape::apply(mPeak), 1e-5f);
    EXPECT_NEAR(hqPeak, 0.853f, 0.001f);
    // both shapes meet at the phase ends, so the wrap is continuous
    for (float end : {-1.0f, 1.0f})
    {
        EXPECT_EQ(StandardShape::apply(end), 0.0f);
        EXPECT_EQ(HighQualityShape::apply(end), 0.0f);
    }
}

TEST(PerihelonKernels, WrapKeepsPhasesInRangeEvenForRunawayModulation)
{
    struct Case
    {
        float in;
        float out;
    };
    const Case cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, -0.5f}, {-1.5f, 0.5f}, {5.25f, -0.75f}, {-7.0f, -1.0f}, {3.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(wrapPhase(c.in), c.out) << c.in;
    for (float wild : {1e9f, -3e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf("")})
    {
        const float w = wrapPhase(wild);
        EXPECT_TRUE(w >= -1.0f && w <= 1.0f) << wild;
    }
    // a step fed infinite modulation returns (rather than looping forever) and recovers
    OscState s;
    s.noteOn();
    setOscillatorIncrement(s, 0.02f);
    float triangle = 0.0f, sine = 0.0f;
    stepOscillator(s, triangle, sine, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   voiceFeedbackConstant, 1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(std::isfinite(stepOscillator(s, triangle, sine, 0.0f, 0.0f, voiceFeedbackConstant, 1.0f, 1.0f, 1.0f, 1.0f)));
}

TEST(PerihelonKernels, LevelsFromParameters)
{
    struct Case
    {
        float square, saw, triangle, sine, negSaw;
        ShapeLevels expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, {1.0f, -0.0f, 0.0f, 0.0f}},
        {0.2f, 0.7f, 0.3f, 0.4f, 0.0f, {0.2f, -0.7f, 0.6f, 0.4f}},
        {0.2f, 0.7f, 0.3f, 0.4f, 0.5f, {0.2f, -0.7f, 0.6f, 0.4f}},
        {0.2f, 0.7f, 0.3f, 0.4f, 1.0f, {0.2f, 0.7f, 0.6f, 0.4f}},
    };
    for (const Case& c : cases)
    {
        const ShapeLevels l = shapeLevelsFromParameters(c.square, c.saw, c.triangle, c.sine, c.negSaw);
        EXPECT_EQ(l.square, c.expected.square);
        EXPECT_EQ(l.saw, c.expected.saw);
        EXPECT_EQ(l.triangle, c.expected.triangle);
        EXPECT_EQ(l.sine, c.expected.sine);
    }
}

TEST(PerihelonKernels, DisplayShowsTheRequestedNumberOfCycles)
{
    for (bool hq : {false, true})
        for (int cycles : {1, 2, 4})
        {
            std::vector<float> points(256, 99.0f);
            renderDisplayWaveform(points.data(), 256, cycles, shapeLevelsFromParameters(1.0f, 0.0f, 0.0f, 0.0f, 0.0f), hq, 44100.0f);
            const int period = 256 / cycles;
            for (int i = 0; i + period < 256; ++i)
                ASSERT_NEAR(points[static_cast<std::size_t>(i + period)], points[static_cast<std::size_t>(i)], 2e-3f) << cycles;
            // a square-shaped wave: mostly near its peaks, both signs
            EXPECT_GT(V3Test::peakOf(points, 0, 256), 0.8f);
            EXPECT_LT(*std::min_element(points.begin(), points.end()), -0.8f);
        }
    std::vector<float> untouched(4, 7.0f);
    renderDisplayWaveform(untouched.data(), 0, 2, ShapeLevels{}, false, 44100.0f);
    renderDisplayWaveform(untouched.data(), -3, 2, ShapeLevels{}, false, 44100.0f);
    EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
}
