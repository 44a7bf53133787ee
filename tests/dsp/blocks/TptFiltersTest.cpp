#include "dsp/blocks/filters/TptDiodeLadder.h"
#include "dsp/blocks/filters/TptFilters.h"
#include "dsp/blocks/filters/TptKorg35.h"

#include "BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;

// One-pole and state-variable ----

TEST(TptOnePole, QuarterRateStepGivesHalfThenOneAndSplitsIntoLowAndHigh)
{
    TptOnePole f;
    f.init(48000.0f);
    f.setCutoff(12000.0f);
    EXPECT_NEAR(f.G, 0.5f, 1e-6f);
    f.process(1.0f);
    EXPECT_NEAR(f.outputs[TptOutputs::lowpass1], 0.5f, 1e-6f);
    for (int i = 0; i < 4; ++i)
    {
        f.process(1.0f);
        EXPECT_NEAR(f.outputs[TptOutputs::lowpass1], 1.0f, 1e-6f) << "sample " << i + 1;
    }
    f.setCutoff(700.0f);
    for (float x : V3Test::whiteNoise(256))
    {
        f.process(x);
        EXPECT_FLOAT_EQ(f.outputs[TptOutputs::lowpass1] + f.outputs[TptOutputs::highpass1], x);
    }
    for (int slot : {2, 6, 7, 9, 11, 13, 16})
        EXPECT_EQ(f.outputs[slot], 0.0f) << "slot " << slot << " is never written";
}

TEST(TptStateVariable, ResonanceMapsToQAndSelfOscillatesAbove24_9)
{
    struct Case
    {
        float r, Q;
        bool dampingInLoop;
    } cases[] = {{1.0f, 0.707f, true}, {1.99f, 24.75f, true}, {2.0f, 25.0f, false}};
    for (const Case& c : cases)
    {
        TptStateVariable f;
        f.init(44100.0f);
        f.setParameters(1000.0f, c.r);
        EXPECT_NEAR(f.Q, c.Q, 0.01f) << "r " << c.r;
        EXPECT_FLOAT_EQ(f.rho, c.dampingInLoop ? 1.0f / f.Q + f.g : f.g) << "r " << c.r;
    }
}

TEST(TptSetters, EqualArgumentsLeaveTheCoefficientsAlone)
{
    // A coefficient changed by hand survives a setter call with the stored values: no tangent.
    TptStateVariable svf;
    svf.init(44100.0f);
    svf.setParameters(500.0f, 1.5f);
    svf.g = 123.0f;
    svf.setParameters(500.0f, 1.5f);
    EXPECT_EQ(svf.g, 123.0f);
    svf.setParameters(501.0f, 1.5f);
    EXPECT_NE(svf.g, 123.0f);

    TptOnePole one;
    one.init(44100.0f);
    one.setCutoff(500.0f);
    one.G = 9.0f;
    one.setCutoff(500.0f);
    EXPECT_EQ(one.G, 9.0f);
    EXPECT_TRUE(one.updateCoefficients());
    EXPECT_NE(one.G, 9.0f);
}

TEST(TptStateVariable, MatchedLowpassSettlesWithTheLowpassAndResponsesHaveTheirShape)
{
    TptStateVariable f;
    f.init(44100.0f);
    f.setParameters(1000.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
        f.process(0.25f);
    EXPECT_NEAR(f.outputs[TptOutputs::lowpass2Matched], f.outputs[TptOutputs::lowpass2], 1e-5f);
    EXPECT_NEAR(f.outputs[TptOutputs::lowpass2], 0.25f, 1e-5f);

    auto gain = [](int slot, double freq) {
        TptStateVariable s;
        s.init(44100.0f);
        s.setParameters(1000.0f, 1.0f);
        return V3Test::sineGain(
            [&](float x) {
                s.process(x);
                return s.outputs[slot];
            },
            freq, 44100.0);
    };
    EXPECT_LT(gain(TptOutputs::lowpass2, 8000.0), 0.03);
    EXPECT_LT(gain(TptOutputs::highpass2, 100.0), 0.02);
    EXPECT_LT(gain(TptOutputs::bandstop2, 1000.0), 0.01);
    EXPECT_NEAR(gain(TptOutputs::bandpass2, 1000.0), 1.0 / 1.414, 0.01); // peak gain of the band-pass is Q
}

// Korg35 and diode ladder ----

TEST(TptKorg35, OutputsAreDividedByAPositiveKOnly)
{
    struct Case
    {
        float r;
        bool divided;
    } cases[] = {{0.0f, true}, {1.0f, true}, {-0.6f, false}};
    for (const Case& c : cases)
    {
        TptKorg35 f;
        f.init(44100.0f);
        f.setParameters(0.02f, c.r);
        // A copy run alongside gives the undivided network value K x (lp2 low-pass).
        TptKorg35 ref = f;
        f.process(1.0f);
        ref.process(1.0f);
        const float undivided = ref.K * ref.lp2.outputs[TptOutputs::lowpass1];
        EXPECT_FLOAT_EQ(f.outputs[TptOutputs::lowpass2], c.divided ? undivided / ref.K : undivided) << "r " << c.r;
        EXPECT_EQ(f.K > 0.0f, c.divided);
        EXPECT_TRUE(std::isfinite(f.outputs[TptOutputs::highpass2]));
    }
}

TEST(TptKorg35, FirstSetParametersAfterInitAlwaysComputes)
{
    TptKorg35 f;
    f.init(44100.0f);
    f.G = 5.0f;
    f.alpha0 = 5.0f;
    // Cutoff 0 with K = 0 would equal zeroed fields; init's -1 cutoff forces the computation.
    f.setParameters(0.0f, -0.707f / 1.283f);
    EXPECT_EQ(f.G, 0.0f);
    EXPECT_EQ(f.alpha0, 1.0f);
}

TEST(TptKorg35, LowpassAndHighpassKeepTheirBands)
{
    auto gain = [](int slot, double freq) {
        TptKorg35 f;
        f.init(44100.0f);
        f.setParameters(1000.0f / 44100.0f, 0.0f);
        return V3Test::sineGain(
            [&](float x) {
                f.process(x);
                return f.outputs[slot];
            },
            freq, 44100.0);
    };
    EXPECT_NEAR(gain(TptOutputs::lowpass2, 50.0), 1.0, 0.05);
    EXPECT_LT(gain(TptOutputs::lowpass2, 10000.0), 0.05);
    EXPECT_NEAR(gain(TptOutputs::highpass2, 15000.0), 1.0, 0.1);
    EXPECT_LT(gain(TptOutputs::highpass2, 50.0), 0.05);
}

TEST(TptDiodeLadder, MatchedGainFollowsTheFit)
{
    struct Case
    {
        float fc, gain;
    } cases[] = {{20.0f, 0.999f}, {1000.0f, 0.834f}, {5000.0f, 0.515f}, {20000.0f, 0.159f}};
    for (const Case& c : cases)
    {
        TptDiodeLadder f;
        f.init(44100.0f);
        f.setParameters(c.fc, 1.0f);
        EXPECT_NEAR(f.matchedGain, c.gain, 1.5e-3f) << c.fc << " Hz";
        // Depends only on fc / fs.
        TptDiodeLadder g;
        g.init(88200.0f);
        g.setParameters(2.0f * c.fc, 1.0f);
        EXPECT_NEAR(g.matchedGain, f.matchedGain, 1e-5f);
    }
}

TEST(TptDiodeLadder, NoResonanceIsFourStagesAndResonanceStaysBounded)
{
    TptDiodeLadder f;
    f.init(44100.0f);
    f.setParameters(1000.0f, 1.0f);
    EXPECT_EQ(f.K, 0.0f);
    EXPECT_EQ(f.inputScale, 1.0f);
    EXPECT_EQ(f.inputBoost, 0.0f);
    for (int i = 0; i < 40000; ++i)
        f.process(1.0f);
    EXPECT_GT(f.outputs[TptOutputs::lowpass4], 0.05f); // a passing DC through interacting one-poles
    EXPECT_TRUE(std::isfinite(f.outputs[TptOutputs::lowpass4Matched]));

    TptDiodeLadder r;
    r.init(44100.0f);
    r.setParameters(2000.0f, 1.9f);
    const auto noise = V3Test::whiteNoise(44100);
    float peak = 0.0f;
    for (float x : noise)
    {
        r.process(x);
        peak = std::max(peak, std::fabs(r.outputs[TptOutputs::lowpass4]));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 100.0f);
    const double high = V3Test::sineGain(
        [&](float x) {
            r.process(x);
            return r.outputs[TptOutputs::lowpass4];
        },
        15000.0, 44100.0);
    EXPECT_LT(high, 0.05);
}
