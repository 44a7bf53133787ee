// The multimode filter core: coefficients, saturators, the half-band decimator, stability and DC
// gain across the compiled members, and two-lane results equal to the plain-float ones.

#include "engine/filters/dsp/XPanderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tolvane::Dsp;

namespace
{
/** Runs a float core of one member; the same calls for every member through a table. */
struct MemberRun
{
    std::string name;
    /** Feeds input[i] through LP4-like weights w at (resonance, cutoff); returns the outputs. */
    std::vector<float> (*run)(const std::vector<float>& input, const float* w, float resonance, float cutoff);
};

template <int P, int M, int N>
std::vector<float> runMember(const std::vector<float>& input, const float* w, float resonance, float cutoff)
{
    XPanderFilter<P, M, N, float> core;
    core.computeCoefficients(resonance, cutoff);
    std::vector<float> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        out[i] = core.processSample(input[i], w);
    return out;
}

template <int P, int M, int N>
MemberRun member()
{
    return {"P" + std::to_string(P) + " m" + std::to_string(M) + " n" + std::to_string(N), &runMember<P, M, N>};
}

/** The twelve members with saturator 0 or 1 (unity small-signal gain). */
std::vector<MemberRun> unitGainMembers()
{
    return {member<2, 0, 0>(), member<2, 1, 0>(), member<2, 2, 0>(), member<2, 0, 1>(), member<2, 1, 1>(), member<2, 2, 1>(),
            member<4, 0, 0>(), member<4, 1, 0>(), member<4, 2, 0>(), member<4, 0, 1>(), member<4, 1, 1>(), member<4, 2, 1>()};
}

float peakOfTail(const std::vector<float>& x, std::size_t tail)
{
    float peak = 0.0f;
    for (std::size_t i = x.size() - tail; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}
} // namespace

TEST(XPanderFilter, StageGainOfEachPrewarpNearNyquist)
{
    // cutoff 0.49 at P = 2: x = π · 0.49 / 2 ≈ 0.770, where tan(x) / (1 + tan(x)) ≈ 0.492.
    EXPECT_NEAR(3.1415927f * 0.49f / 2.0f, 0.770f, 5e-4f);
    const float g0 = XPanderFilter<2, 0, 0, float>::stageGainOf(0.49f);
    const float g1 = XPanderFilter<2, 1, 0, float>::stageGainOf(0.49f);
    const float g2 = XPanderFilter<2, 2, 0, float>::stageGainOf(0.49f);
    EXPECT_NEAR(g0, 0.492f, 5e-4f);
    EXPECT_NEAR(g1, 0.507f, 5e-4f) << "numerator 5x(21 − x²), not 5x(21 − 2x²)";
    EXPECT_NEAR(g2, 0.492f, 5e-4f);
    EXPECT_NEAR(g0, g2, 1e-4f) << "the rational m = 0 form follows the tangent to the fifth decimal";

    XPanderFilter<2, 0, 0, float> core;
    core.computeCoefficients(1.0f, 0.49f);
    EXPECT_FLOAT_EQ(core.getFeedbackGain(), 5.1f);
    EXPECT_FLOAT_EQ(core.getLoopNormaliser(), 1.0f / (1.0f + 5.1f * std::pow(g0, 4.0f)));
}

TEST(XPanderFilter, SaturatorsAtTheirLandmarks)
{
    // The folded saturator: peak exactly 1 at 3.5, exactly 0 at 7, gain 8/7 at small signals.
    EXPECT_EQ(xpanderSaturate<2>(3.5f), 1.0f);
    EXPECT_EQ(xpanderSaturate<2>(7.0f), 0.0f);
    EXPECT_EQ(xpanderSaturate<2>(-3.5f), -1.0f);
    EXPECT_NEAR(xpanderSaturate<2>(1e-3f) / 1e-3f, 8.0f / 7.0f, 1e-3f);
    EXPECT_NEAR(xpanderSaturate<2>(10.5f), 3.0f, 1e-5f);
    EXPECT_EQ(xpanderSaturate<2>(-1e6f), xpanderSaturate<2>(-10.5f)) << "held at 10.5: unbounded growth would let the loop diverge";
    EXPECT_EQ(xpanderSaturate<2>(14.0f), xpanderSaturate<2>(10.5f));
    // The rational tanh: unit slope, just above 1 at 6 and 8, about 1.97 at 50.
    EXPECT_NEAR(xpanderSaturate<0>(1e-3f) / 1e-3f, 1.0f, 1e-6f);
    EXPECT_GT(xpanderSaturate<0>(6.0f), 1.0f);
    EXPECT_GT(xpanderSaturate<0>(8.0f), 1.0f);
    EXPECT_NEAR(xpanderSaturate<0>(50.0f), 1.97f, 0.01f);
    EXPECT_NEAR(xpanderSaturate<0>(3.0f), 0.995f, 0.001f);
    // The second rational curve falls back toward 0 past |u| ≈ 4.
    EXPECT_NEAR(xpanderSaturate<1>(10.0f), 0.98f, 0.01f);
    EXPECT_NEAR(xpanderSaturate<1>(50.0f), 0.45f, 0.01f);
    EXPECT_EQ(xpanderSaturate<1>(-10.0f), -xpanderSaturate<1>(10.0f));
}

TEST(XPanderFilter, DecimatorIsTheElevenTapHalfBand)
{
    constexpr float R = Decimator5::R, S = Decimator5::S, U = Decimator5::U;
    const float taps[11] = {R, 0.0f, S, 0.0f, U, 0.5f, U, 0.0f, S, 0.0f, R};
    // An impulse at oversampled position p (0: the earlier of a pair, 1: the later) comes out at
    // base step n with tap 2n − p.
    for (int p = 0; p < 2; ++p)
    {
        float z[5] = {};
        for (int n = 0; n < 8; ++n)
        {
            const float e = (n == 0 && p == 0) ? 1.0f : 0.0f;
            const float o = (n == 0 && p == 1) ? 1.0f : 0.0f;
            const float y = Decimator5::process(z, e, o);
            const int k = 2 * n - p;
            EXPECT_EQ(y, k >= 0 && k < 11 ? taps[k] : 0.0f) << "position " << p << ", step " << n;
        }
    }
    float sum = 0.0f;
    for (float t : taps)
        sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-7f) << "unit gain at DC";
}

TEST(XPanderFilter, SilenceInStaysExactlyZero)
{
    const std::vector<float> zeros(4096, 0.0f);
    for (const MemberRun& m : unitGainMembers())
        for (const auto& row : xpanderModeTable)
            EXPECT_EQ(peakOfTail(m.run(zeros, row.data(), 1.0f, 0.2f), 4096), 0.0f) << m.name;
}

TEST(XPanderFilter, LowPassSettlesToTheInputAtDc)
{
    const std::vector<float> dc(40000, 0.001f);
    const float* lp4 = xpanderModeRow(3).data();
    for (const MemberRun& m : unitGainMembers())
        for (float resonance : {0.0f, 0.7f})
        {
            // 1e-5 relative: the loop's single-precision rounding leaves a few parts in 1e6.
            for (float cutoff : {0.05f, 0.25f})
                EXPECT_NEAR(m.run(dc, lp4, resonance, cutoff).back(), 0.001f, 1e-8f)
                    << m.name << " resonance " << resonance << " cutoff " << cutoff;
        }
    // Saturator 2 has a small-signal gain of 8/7: about 1.066 × at resonance 0, 1.032 × at 0.5.
    const auto folded = &runMember<2, 2, 2>;
    EXPECT_NEAR(folded(dc, lp4, 0.0f, 0.05f).back() / 0.001f, 1.066f, 0.002f);
    EXPECT_NEAR(folded(dc, lp4, 0.5f, 0.05f).back() / 0.001f, 1.032f, 0.002f);
}

TEST(XPanderFilter, FullResonanceSustainsAndModerateResonanceDecays)
{
    std::vector<float> impulse(48000, 0.0f);
    impulse[0] = 1.0f;
    const float* lp4 = xpanderModeRow(3).data();
    for (const MemberRun& m : unitGainMembers())
    {
        EXPECT_GT(peakOfTail(m.run(impulse, lp4, 1.0f, 0.1f), 4800), 0.05f) << m.name << ": k = 5.1 self-oscillates";
        EXPECT_LT(peakOfTail(m.run(impulse, lp4, 0.6f, 0.1f), 4800), 1e-6f) << m.name << ": k = 3.46 dies away";
    }
    const auto foldedP4 = &runMember<4, 2, 2>;
    const std::vector<float> ringing = foldedP4(impulse, lp4, 1.0f, 0.1f);
    EXPECT_GT(peakOfTail(ringing, 4800), 0.05f);
    EXPECT_LT(peakOfTail(ringing, 4800), 5.0f) << "the folded saturator sets the level";
    // A loud input at full resonance: the fold held to ±10.5 keeps the loop bounded.
    std::vector<float> loud(48000);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 37) % 2 == 0 ? 4.0f : -4.0f;
    for (const auto& row : xpanderModeTable)
        EXPECT_LT(peakOfTail(foldedP4(loud, row.data(), 1.0f, 0.4f), 48000), 1000.0f);
}

TEST(XPanderFilter, BothLanesAreBitExactPlainFloatCores)
{
    // Two channels in one vector give exactly what two float cores give (no fused or reordered
    // arithmetic), for every saturator and both oversampling factors; and they do not interact.
    const auto check = [](auto vectorCore, auto leftCore, auto rightCore, const char* what) {
        XPanderWeights w{};
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = xpanderModeRow(9)[i] + (xpanderModeRow(11)[i] - xpanderModeRow(9)[i]) * 0.3f;
        for (int i = 0; i < 3000; ++i)
        {
            const float c = 0.02f + 0.4f * static_cast<float>(i % 500) / 500.0f;
            vectorCore.computeCoefficients(0.9f, c);
            leftCore.computeCoefficients(0.9f, c);
            rightCore.computeCoefficients(0.9f, c);
            const float l = std::sin(0.05f * static_cast<float>(i)) * 2.0f;
            const float r = i == 0 ? 1.0f : 0.0f;
            const VFloat2 y = vectorCore.processSample(VFloat2(l, r), w.data());
            ASSERT_EQ(y.lane(0), leftCore.processSample(l, w.data())) << what << " frame " << i;
            ASSERT_EQ(y.lane(1), rightCore.processSample(r, w.data())) << what << " frame " << i;
        }
    };
    check(XPanderFilter<2, 0, 0, VFloat2>{}, XPanderFilter<2, 0, 0, float>{}, XPanderFilter<2, 0, 0, float>{}, "P2 m0 n0");
    check(XPanderFilter<4, 1, 1, VFloat2>{}, XPanderFilter<4, 1, 1, float>{}, XPanderFilter<4, 1, 1, float>{}, "P4 m1 n1");
    check(XPanderFilter<4, 2, 2, VFloat2>{}, XPanderFilter<4, 2, 2, float>{}, XPanderFilter<4, 2, 2, float>{}, "P4 m2 n2");
    // The core of run-time prewarp (the voices') gives each compiled form's samples, its cutoff
    // moving every frame.
    const auto runTime = [](int form) {
        XPanderFilter<4, xpanderPrewarpAtRunTime, 1, VFloat2> core;
        core.setPrewarp(form);
        return core;
    };
    check(runTime(0), XPanderFilter<4, 0, 1, float>{}, XPanderFilter<4, 0, 1, float>{}, "run-time m0");
    check(runTime(1), XPanderFilter<4, 1, 1, float>{}, XPanderFilter<4, 1, 1, float>{}, "run-time m1");
    check(runTime(2), XPanderFilter<4, 2, 1, float>{}, XPanderFilter<4, 2, 1, float>{}, "run-time m2");
    check(runTime(7), XPanderFilter<4, 2, 1, float>{}, XPanderFilter<4, 2, 1, float>{}, "run-time m7 (tan)");
}

TEST(XPanderFilter, ClearSilencesButKeepsCoefficients)
{
    XPanderFilter<4, 0, 0, float> core;
    core.computeCoefficients(0.8f, 0.2f);
    const float* w = xpanderModeRow(3).data();
    const float first = core.processSample(1.0f, w);
    for (int i = 0; i < 100; ++i)
        (void)core.processSample(0.3f, w);
    core.clear();
    EXPECT_EQ(core.getFeedbackGain(), 1.0f + 4.1f * 0.8f);
    EXPECT_EQ(core.processSample(1.0f, w), first) << "a cleared core starts from silence again";
}

TEST(XPanderFilter, ModeNumbersAndRows)
{
    struct Case
    {
        float value;
        int mode;
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 6}, {1.0f, 11}, {0.04f, 0}, {0.05f, 1}, {1.7f, 11}, {-0.3f, 0}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(xpanderModeNumber(c.value), c.mode) << c.value;
    EXPECT_EQ(xpanderModeRow(6)[5], 0.6666f) << "the high-pass input gain is the float 0.6666";
    EXPECT_EQ(xpanderModeRow(11), (XPanderWeights{1, -4, 12, -16, 8, 0.6666f}));
    EXPECT_EQ(&xpanderModeRow(40), &xpanderModeRow(11));
}

namespace
{
template <int First>
void expectSkippedLeadingZeroWeightsChangeNothing(const XPanderWeights& w, const char* what)
{
    XPanderFilter<4, 1, 1, VFloat2> full;
    XPanderFilter<4, 1, 1, VFloat2> skipping;
    const auto fullWeights = full.sampleWeights(w.data());
    const auto skippingWeights = skipping.sampleWeights(w.data());
    for (int i = 0; i < 2000; ++i)
    {
        const float c = 0.02f + 0.4f * static_cast<float>(i % 500) / 500.0f;
        full.computeCoefficients(0.9f, c);
        skipping.computeCoefficients(0.9f, c);
        const VFloat2 x(std::sin(0.05f * static_cast<float>(i)) * 2.0f, i == 0 ? 1.0f : 0.0f);
        const VFloat2 a = full.processSample(x, fullWeights);
        const VFloat2 b = skipping.template processSample<First>(x, skippingWeights);
        // Equal values (an exact 0 may differ in sign).
        ASSERT_TRUE(a.lane(0) == b.lane(0) && a.lane(1) == b.lane(1)) << what << " frame " << i;
    }
}
} // namespace

TEST(XPanderFilter, SkippedLeadingZeroWeightsGiveTheFullSum)
{
    // Every row whose leading weights are 0 ("LP1".."BP4"), and a morph half-way between two.
    expectSkippedLeadingZeroWeightsChangeNothing<1>(xpanderModeRow(0), "LP1");
    expectSkippedLeadingZeroWeightsChangeNothing<2>(xpanderModeRow(1), "LP2");
    expectSkippedLeadingZeroWeightsChangeNothing<3>(xpanderModeRow(2), "LP3");
    expectSkippedLeadingZeroWeightsChangeNothing<4>(xpanderModeRow(3), "LP4");
    expectSkippedLeadingZeroWeightsChangeNothing<1>(xpanderModeRow(4), "BP2");
    expectSkippedLeadingZeroWeightsChangeNothing<2>(xpanderModeRow(5), "BP4");
    XPanderWeights morph{};
    for (std::size_t i = 0; i < morph.size(); ++i)
        morph[i] = xpanderModeRow(3)[i] + (xpanderModeRow(5)[i] - xpanderModeRow(3)[i]) * 0.5f;
    expectSkippedLeadingZeroWeightsChangeNothing<2>(morph, "LP4 to BP4");
}
