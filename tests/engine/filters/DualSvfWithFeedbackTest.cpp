// The dual state-variable core of the OTA filter: saturator, gains, sub-steps and stability.

#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "kernel/FastRandom.h"
#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Tolvane::Dsp::DualSvfWithFeedback;
using Tolvane::Dsp::SvfMode;

namespace
{
using Svf2 = DualSvfWithFeedback<float, 2, true>;

template <SvfMode M, bool S24, typename F>
float settle(F& f, float input, int samples)
{
    float y = 0.0f;
    for (int i = 0; i < samples; ++i)
        y = f.template process<M, S24>(0, input);
    return y;
}
} // namespace

TEST(DualSvfWithFeedback, SaturatorShape)
{
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},   {0.5f, 0.5f}, {0.75f, 0.75f}, {1.0f, 0.9375f},
                                             {1.25f, 1.0f},  {2.0f, 1.0f}, {-1.0f, -0.9375f}, {-5.0f, -1.0f}};
    for (const auto& [in, out] : cases)
        EXPECT_FLOAT_EQ(Svf2::saturate(in), out) << in;
}

TEST(DualSvfWithFeedback, ConstantInputSettlesByMode)
{
    struct Case
    {
        SvfMode mode;
        bool slope24;
        float expected;
        const char* what;
    };
    const Case cases[] = {{SvfMode::lowPass, false, 0.3f, "LP 12 dB: unit gain at DC"},
                          {SvfMode::lowPass, true, 0.3f, "LP 24 dB: unit gain at DC"},
                          {SvfMode::highPass, false, 0.0f, "HP 12 dB"},
                          {SvfMode::highPass, true, 0.0f, "HP 24 dB"},
                          {SvfMode::bandPass, false, 0.0f, "BP 12 dB"},
                          {SvfMode::bandPass, true, 0.0f, "BP 24 dB"}};
    for (const Case& c : cases)
    {
        Svf2 f;
        f.setCoefficients(0.02f, 0.3f);
        float y = 0.0f;
        if (c.mode == SvfMode::lowPass)
            y = c.slope24 ? settle<SvfMode::lowPass, true>(f, 0.3f, 20000) : settle<SvfMode::lowPass, false>(f, 0.3f, 20000);
        else if (c.mode == SvfMode::highPass)
            y = c.slope24 ? settle<SvfMode::highPass, true>(f, 0.3f, 20000) : settle<SvfMode::highPass, false>(f, 0.3f, 20000);
        else
            y = c.slope24 ? settle<SvfMode::bandPass, true>(f, 0.3f, 20000) : settle<SvfMode::bandPass, false>(f, 0.3f, 20000);
        EXPECT_NEAR(y, c.expected, 1e-4f) << c.what;
    }
}

TEST(DualSvfWithFeedback, ClearedFilterWithSilenceStaysExactlyZero)
{
    Svf2 f;
    f.setCoefficients(0.1f, 1.0f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ((f.process<SvfMode::lowPass, true>(0, 0.0f)), 0.0f);
}

TEST(DualSvfWithFeedback, PolynomialCoefficientsAtHalfTheRate)
{
    // Held just below 0.5 by the core; the polynomials there give a ≈ 0, b ≈ −1, c ≈ 1.
    DualSvfWithFeedback<float, 1, true> f;
    f.setCoefficients(0.5f, 0.5f);
    EXPECT_NEAR(f.getCoefficients().a, 0.0f, 5e-3f);
    EXPECT_NEAR(f.getCoefficients().b, -1.0f, 5e-3f);
    EXPECT_NEAR(f.getCoefficients().c, 1.0f, 5e-3f);
}

TEST(DualSvfWithFeedback, TwoSubStepsEqualTheSingleStepCoreRunTwiceAtHalfTheCutoff)
{
    DualSvfWithFeedback<float, 2, true> two;
    DualSvfWithFeedback<float, 1, true> one;
    two.setCoefficients(0.3f, 0.8f);
    one.setCoefficients(0.15f, 0.8f);
    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < 2000; ++i)
    {
        const float u = r.bipolar();
        const float y2 = two.process<SvfMode::highPass, true>(0, u);
        one.process<SvfMode::highPass, true>(0, u);
        const float y1 = one.process<SvfMode::highPass, true>(0, u);
        ASSERT_EQ(y1, y2) << "sample " << i;
    }
}

TEST(DualSvfWithFeedback, LanesAreIndependent)
{
    Svf2 f;
    f.setCoefficients(0.05f, 0.9f);
    for (int i = 0; i < 500; ++i)
        f.process<SvfMode::bandPass, true>(0, i % 50 == 0 ? 1.0f : 0.0f);
    for (int field = 0; field < 5; ++field)
        EXPECT_EQ(f.state(1, field), 0.0f) << field;
}

namespace
{
/** Both lanes side by side against the lane-by-lane core, over a cutoff sweep with gliding
    coefficients, loud enough to drive both saturator branches, at a host rate of band R. */
template <int N, bool B, SvfMode M, bool S24, Tolvane::Dsp::RateBand R>
void expectLanesMatchTheScalarCore(float resonance, float rate)
{
    using Core = DualSvfWithFeedback<float, N, B>;
    Core scalar;
    Core vector;
    scalar.setSampleRate(rate);
    vector.setSampleRate(rate);
    ASSERT_EQ(vector.getRateBand(), R) << rate;
    Tolvane::Dsp::FastRandom r;
    typename Core::Lanes lanes = vector.loadLanes();
    for (int i = 0; i < 1000; ++i)
    {
        const float x0 = 0.005f + 0.6f * static_cast<float>(i % 250) / 250.0f;
        scalar.setCoefficients(Core::stableCutoff(x0, rate), resonance);
        vector.setCoefficients(Core::stableCutoff(x0, rate), resonance);
        const float l = 3.0f * r.bipolar();
        const float rr = i % 100 == 0 ? 2.0f : 0.0f;
        const VFloat2 y = Core::template processLanes<M, S24, R>(lanes, vector.laneCoefficients(), VFloat2(l, rr));
        ASSERT_EQ(y.lane(0), (scalar.template process<M, S24>(0, l))) << "N " << N << " B " << B << " mode " << static_cast<int>(M) << " S24 " << S24 << " r " << resonance << " at " << rate << " Hz, sample " << i;
        ASSERT_EQ(y.lane(1), (scalar.template process<M, S24>(1, rr))) << "N " << N << " B " << B << " mode " << static_cast<int>(M) << " S24 " << S24 << " r " << resonance << " at " << rate << " Hz, sample " << i;
    }
    vector.storeLanes(lanes);
    for (int lane = 0; lane < 2; ++lane)
        for (int field = 0; field < Core::numFields; ++field)
            EXPECT_EQ(vector.state(lane, field), scalar.state(lane, field)) << "lane " << lane << " field " << field << " at " << rate << " Hz";
}

template <int N, bool B, SvfMode M, bool S24>
void expectLanesMatchAtEveryBand(float resonance)
{
    using Tolvane::Dsp::RateBand;
    expectLanesMatchTheScalarCore<N, B, M, S24, RateBand::below>(resonance, 32000.0f);
    expectLanesMatchTheScalarCore<N, B, M, S24, RateBand::reference>(resonance, 44100.0f);
    expectLanesMatchTheScalarCore<N, B, M, S24, RateBand::above>(resonance, 96000.0f);
}

template <int N, bool B>
void expectLanesMatchForEveryMode()
{
    for (float resonance : {0.0f, 0.7f, 1.0f})
    {
        expectLanesMatchAtEveryBand<N, B, SvfMode::lowPass, false>(resonance);
        expectLanesMatchAtEveryBand<N, B, SvfMode::lowPass, true>(resonance);
        expectLanesMatchAtEveryBand<N, B, SvfMode::highPass, false>(resonance);
        expectLanesMatchAtEveryBand<N, B, SvfMode::highPass, true>(resonance);
        expectLanesMatchAtEveryBand<N, B, SvfMode::bandPass, false>(resonance);
        expectLanesMatchAtEveryBand<N, B, SvfMode::bandPass, true>(resonance);
    }
}
} // namespace

TEST(DualSvfWithFeedback, BothLanesSideBySideAreBitExactTheLaneByLaneCore)
{
    expectLanesMatchForEveryMode<1, true>();
    expectLanesMatchForEveryMode<2, true>();
    expectLanesMatchForEveryMode<4, true>();
    expectLanesMatchForEveryMode<1, false>();
    expectLanesMatchForEveryMode<2, false>();
    expectLanesMatchForEveryMode<4, false>();
}

// Decided: at and above half the sample rate the trapezoidal integrators grow without bound; the
// core holds the cutoff just below it, so undamped resonance with noise stays bounded.
TEST(DualSvfWithFeedback, StaysBoundedAtAndAboveHalfTheRate)
{
    for (float x0 : {0.49f, 0.5f, 0.57f, 0.9f})
    {
        DualSvfWithFeedback<float, 1, false> f;
        f.setCoefficients(x0, 1.0f);
        Tolvane::Dsp::FastRandom r;
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = f.process<SvfMode::lowPass, true>(0, r.bipolar());
            ASSERT_TRUE(std::isfinite(y)) << "x0 " << x0 << " sample " << i;
            peak = std::max(peak, std::fabs(y));
        }
        EXPECT_LT(peak, 1000.0f) << x0;
    }
}

TEST(DualSvfWithFeedback, SelfOscillationKeepsItsPitchAndLevelAtEveryRate)
{
    // Saturated once per sub-step at any rate, the band-pass states were squashed harder the
    // higher the rate (the ringing 0.4 dB quieter at 192 kHz, 0.7 dB at full resonance), and the
    // value fed back one sub-step late came later in time the lower the rate (0.1-1 % in pitch).
    // Above 44.1 kHz the states now take a share of the saturation per sub-step, and at every rate
    // the feedback arrives as late as at 44.1 kHz.
    struct Case
    {
        double cutoffHz;
        float r;
        double cents;
        double db;
    };
    const Case cases[] = {{405.0, 0.6125f, 1.0, 0.15}, {405.0, 0.9f, 6.0, 0.25}, {2000.0, 0.6125f, 10.0, 0.3}};
    for (const Case& c : cases)
    {
        const auto ring = [&](double rate) {
            Svf2 f;
            f.setSampleRate(static_cast<float>(rate));
            f.setCoefficients(Svf2::stableCutoff(static_cast<float>(c.cutoffHz / rate), static_cast<float>(rate)), c.r);
            return V3Test::ringingOf([&](float u) { return f.process<SvfMode::lowPass, true>(0, u); }, rate, 2.0);
        };
        const V3Test::Ringing reference = ring(44100.0);
        ASSERT_GT(reference.hz, 0.5 * c.cutoffHz) << c.cutoffHz;
        for (const double rate : {32000.0, 48000.0, 96000.0, 192000.0})
        {
            const V3Test::Ringing at = ring(rate);
            EXPECT_NEAR(1200.0 * std::log2(at.hz / reference.hz), 0.0, c.cents) << c.cutoffHz << " Hz, r " << c.r << " at " << rate << " Hz";
            EXPECT_NEAR(at.levelDb, reference.levelDb, c.db) << c.cutoffHz << " Hz, r " << c.r << " at " << rate << " Hz";
        }
    }
}
