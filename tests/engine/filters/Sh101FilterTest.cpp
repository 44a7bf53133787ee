// The SH101 core: saturator, gains, crossfade, lanes, sub-steps and stability.

#include "engine/filters/dsp/Sh101Filter.h"
#include "kernel/FastRandom.h"

#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using Olvex::J5M::SH101::Sh101Filter;
using V3Test::sameFloat;

namespace
{
constexpr float w = 0.55f;
constexpr float winv = 1.8181818f;
} // namespace

TEST(Sh101Filter, SaturatorShape)
{
    using F = Sh101Filter<float, 1, true>;
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},       {0.45f, 0.45f},   {0.5f, 0.49886f}, {0.75f, 0.70909f},
                                             {1.0f, 0.8625f},    {-1.0f, -0.8625f}, {2.0f, 1.0f}};
    for (const auto& [in, out] : cases)
        EXPECT_NEAR(F::saturate(in, w, winv), out, 2e-5f) << in;
}

// The saturator's arithmetic forms give the floats of its defining select form (q(v) = v² where
// |v| < 1, else 2|v| − 1) bit for bit: the general one for any z, in float and in both vector
// lanes; the core's own form for the fed-back values it sees (−1..1).
TEST(Sh101Filter, SaturatorFormsGiveTheFloatsOfTheSelectForm)
{
    using F = Sh101Filter<float, 2, true>;
    using VF = Sh101Filter<VSimd<float, 2>, 2, true>;
    const auto q = [](float v) {
        const float m = std::fabs(v);
        return m < 1.0f ? v * v : 2.0f * m - 1.0f;
    };
    const auto reference = [&](float z) { return (q(z + w) - q(z - w)) * winv * 0.25f; };
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> zs = {0.0f,  -0.0f, 1e-40f, -1e-40f, 1e-20f, 0.45f, -0.45f, 0.45000002f, 0.99999994f, -0.99999994f,
                             1.0f,  -1.0f, 1.55f,  -1.55f,  3.0f,   -7.5f, 1e30f,  -1e30f,      inf,         -inf};
    for (int i = -50000; i <= 50000; ++i)
        zs.push_back(static_cast<float>(i) * 4e-5f);
    for (float z : zs)
    {
        const float expected = reference(z);
        ASSERT_TRUE(sameFloat(F::saturate(z, w, winv), expected)) << z;
        const VSimd<float, 2> both = VF::saturate(VSimd<float, 2>(z, -z), w, winv);
        ASSERT_TRUE(sameFloat(both.lane(0), expected) && sameFloat(both.lane(1), reference(-z))) << z;
        if (std::fabs(z) <= 1.0f)
        {
            ASSERT_TRUE(sameFloat(F::saturateClamped(z, w, winv), expected)) << z;
            const VSimd<float, 2> clamped = VF::saturateClamped(VSimd<float, 2>(z, -z), w, winv);
            ASSERT_TRUE(sameFloat(clamped.lane(0), expected) && sameFloat(clamped.lane(1), reference(-z))) << z;
        }
    }
}

// The vector min and max give the float forms' results in each lane, NaN and signed zeros included.
TEST(Sh101Filter, VectorMinMaxFollowTheFloatForms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {{1.0f, 2.0f}, {2.0f, 1.0f}, {-1.0f, -1.0f}, {0.0f, -0.0f}, {-0.0f, 0.0f},
                                             {nan, 1.0f},  {1.0f, nan},  {-3.5f, 1e-40f}};
    for (const auto& [a, b] : cases)
    {
        const VSimd<float, 2> lo = vmin(VSimd<float, 2>(a, b), VSimd<float, 2>(b, a));
        const VSimd<float, 2> hi = vmax(VSimd<float, 2>(a, b), VSimd<float, 2>(b, a));
        EXPECT_TRUE(sameFloat(lo.lane(0), vmin(a, b)) && sameFloat(lo.lane(1), vmin(b, a))) << a << " " << b;
        EXPECT_TRUE(sameFloat(hi.lane(0), vmax(a, b)) && sameFloat(hi.lane(1), vmax(b, a))) << a << " " << b;
    }
}

TEST(Sh101Filter, ConstantInputPassesAtEveryCrossfade)
{
    for (float x : {0.0f, 0.5f, 1.0f})
    {
        Sh101Filter<float, 2, true> f;
        f.setCoefficients(0.01f, 0.4f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = f.process(0.8f, w, winv, x);
        EXPECT_NEAR(y, 0.8f, 1e-4f) << x;
        EXPECT_NEAR(f.state(4), 0.0f, 1e-5f) << "the fed-back value settles at 0";
    }
}

TEST(Sh101Filter, CrossfadeMixesTheTwoLowPassOutputsLinearly)
{
    Sh101Filter<float, 1, true> f0, f1, fHalf;
    for (auto* f : {&f0, &f1, &fHalf})
        f->setCoefficients(0.03f, 0.6f);
    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < 500; ++i)
    {
        const float u = r.bipolar();
        const float y0 = f0.process(u, w, winv, 0.0f);
        const float y1 = f1.process(u, w, winv, 1.0f);
        const float yh = fHalf.process(u, w, winv, 0.5f);
        ASSERT_NEAR(yh, 0.5f * (y0 + y1), 1e-5f) << i;
    }
}

TEST(Sh101Filter, ClearedFilterWithSilenceStaysExactlyZero)
{
    Sh101Filter<VSimd<float, 2>, 2, true> f;
    f.setCoefficients(0.1f, 1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const VSimd<float, 2> y = f.process(VSimd<float, 2>(0.0f), w, winv, 0.5f);
        ASSERT_EQ(y.lane(0), 0.0f);
        ASSERT_EQ(y.lane(1), 0.0f);
    }
}

// One vector carries both channels: each lane gives bit for bit what the float core gives, and a
// signal in one lane leaves the other at zero.
TEST(Sh101Filter, VectorLanesMatchTheFloatCoreAndStayIndependent)
{
    Sh101Filter<VSimd<float, 2>, 4, false> v;
    Sh101Filter<float, 4, false> left;
    v.setCoefficients(0.07f, 0.9f);
    left.setCoefficients(0.07f, 0.9f);
    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < 3000; ++i)
    {
        const float u = 2.0f * r.bipolar();
        const VSimd<float, 2> y = v.process(VSimd<float, 2>(u, 0.0f), w, winv, 0.3f);
        ASSERT_EQ(y.lane(0), left.process(u, w, winv, 0.3f)) << i;
        ASSERT_EQ(y.lane(1), 0.0f) << i;
    }
}

// The core of run-time sine pair (the voices') gives each compiled form's samples bit for bit, in
// both lanes, at a rate of each band, its cutoff and resonance moving every sample; the two forms
// differ, so a core that ignored its form would fail one of them.
template <int N>
void expectRunTimeSineGivesTheCompiledForms()
{
    using V = VSimd<float, 2>;
    const auto run = [](auto core, bool* form, float fs) {
        if constexpr (requires { core.setPolynomialSine(true); })
            core.setPolynomialSine(*form);
        core.setSampleRate(fs);
        Tolvane::Dsp::FastRandom r;
        std::vector<float> out;
        for (int i = 0; i < 4000; ++i)
        {
            const float x0 = 0.6f * static_cast<float>((i * 37) % 1000) / 1000.0f;
            core.setCoefficients(x0, static_cast<float>(i % 7) / 6.0f);
            const V y = core.process(V(5.3f * r.bipolar(), 2.0f * r.bipolar()), w, winv, 0.4f);
            out.push_back(y.lane(0));
            out.push_back(y.lane(1));
        }
        return out;
    };
    for (const float fs : {22050.0f, 44100.0f, 96000.0f})
    {
        bool polynomial = true, library = false;
        const std::vector<float> compiledPolynomial = run(Sh101Filter<V, N, true>{}, nullptr, fs);
        const std::vector<float> compiledLibrary = run(Sh101Filter<V, N, false>{}, nullptr, fs);
        ASSERT_NE(compiledPolynomial, compiledLibrary) << "N " << N << " at " << fs;
        const std::vector<float> runPolynomial = run(Sh101Filter<V, N, Olvex::J5M::SH101::sh101SineAtRunTime>{}, &polynomial, fs);
        const std::vector<float> runLibrary = run(Sh101Filter<V, N, Olvex::J5M::SH101::sh101SineAtRunTime>{}, &library, fs);
        ASSERT_EQ(runPolynomial.size(), compiledPolynomial.size());
        for (std::size_t i = 0; i < runPolynomial.size(); ++i)
        {
            ASSERT_TRUE(sameFloat(runPolynomial[i], compiledPolynomial[i])) << "polynomial, N " << N << " at " << fs << ", value " << i;
            ASSERT_TRUE(sameFloat(runLibrary[i], compiledLibrary[i])) << "library, N " << N << " at " << fs << ", value " << i;
        }
    }
}

TEST(Sh101Filter, RunTimeSinePairGivesEachCompiledFormsSamples)
{
    expectRunTimeSineGivesTheCompiledForms<1>();
    expectRunTimeSineGivesTheCompiledForms<2>();
    expectRunTimeSineGivesTheCompiledForms<4>();
    Sh101Filter<float, 2, Olvex::J5M::SH101::sh101SineAtRunTime> core;
    core.setPolynomialSine(false);
    EXPECT_FALSE(core.getPolynomialSine());
    core.setPolynomialSine(true);
    EXPECT_TRUE(core.getPolynomialSine());
    EXPECT_TRUE((Sh101Filter<float, 2, true>{}.getPolynomialSine()));
    EXPECT_FALSE((Sh101Filter<float, 2, false>{}.getPolynomialSine()));
}

TEST(Sh101Filter, TwoSubStepsEqualTheSingleStepCoreRunTwiceAtHalfTheCutoff)
{
    Sh101Filter<float, 2, true> two;
    Sh101Filter<float, 1, true> one;
    two.setCoefficients(0.4f, 0.7f);
    one.setCoefficients(0.2f, 0.7f);
    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < 2000; ++i)
    {
        const float u = r.bipolar();
        const float y2 = two.process(u, w, winv, 0.7f);
        one.process(u, w, winv, 0.7f);
        ASSERT_EQ(one.process(u, w, winv, 0.7f), y2) << i;
    }
}

// Decided: the cutoff stops just below half the sub-step rate, so the core stays bounded there.
TEST(Sh101Filter, StaysBoundedAtAndAboveHalfTheRate)
{
    for (float x0 : {0.5f, 0.569f, 1.2f})
    {
        Sh101Filter<float, 1, true> f;
        f.setCoefficients(x0, 1.0f);
        Tolvane::Dsp::FastRandom r;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = f.process(5.3f * r.bipolar(), w, winv, 1.0f);
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 1e4f) << "x0 " << x0 << " sample " << i << ": " << y;
        }
    }
}

TEST(Sh101Filter, SelfOscillationKeepsItsPitchAndLevelAtEveryRate)
{
    // Fed back one sub-step late at every rate, the band-pass value came later in time the lower
    // the rate: the loop rang 0.2 % flat at 32 kHz and 0.4 % sharp at 192 kHz against 44.1 kHz
    // (at 322 Hz; 2 % apart at 3 kHz), enough to move the sum of two voices ringing together by
    // decibels. It now arrives as late as at 44.1 kHz at every rate.
    struct Case
    {
        double cutoffHz;
        float r;
        double cents;
    };
    const Case cases[] = {{322.0, 0.67275f, 0.5}, {322.0, 0.828f, 0.5}, {1000.0, 0.67275f, 1.0}, {3000.0, 0.828f, 8.0}};
    for (const Case& c : cases)
    {
        const auto ring = [&](double rate) {
            Sh101Filter<float, 2, true> f;
            f.setSampleRate(static_cast<float>(rate));
            f.setCoefficients(static_cast<float>(c.cutoffHz / rate), c.r);
            return V3Test::ringingOf([&](float u) { return f.process(u, 0.55f, 1.8181818f, 1.0f); }, rate, 2.0);
        };
        const V3Test::Ringing reference = ring(44100.0);
        ASSERT_GT(reference.hz, 0.5 * c.cutoffHz) << c.cutoffHz;
        for (const double rate : {32000.0, 48000.0, 96000.0, 192000.0})
        {
            const V3Test::Ringing at = ring(rate);
            EXPECT_NEAR(1200.0 * std::log2(at.hz / reference.hz), 0.0, c.cents) << c.cutoffHz << " Hz, r " << c.r << " at " << rate << " Hz";
            EXPECT_NEAR(at.levelDb, reference.levelDb, 0.2) << c.cutoffHz << " Hz, r " << c.r << " at " << rate << " Hz";
        }
    }
}
