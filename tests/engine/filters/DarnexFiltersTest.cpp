// The five Darnex filter modules: descriptors and texts, the cores' mappings and responses, the
// oscillators' double-precision Darnex filters (engine/darnex) as oracles, and bounded output at
// the extremes.

#include "engine/darnex/DarnexVA1Filter.h"
#include "engine/darnex/DarnexVAKorg35Filter.h"
#include "engine/darnex/DarnexVASVFilter.h"
#include "engine/darnex/DarnexVAMoogFilter.h"
#include "engine/filters/ZntDarnexFilters.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/FastRandom.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

using namespace V3Test;
using namespace Znt::Filter;
using Darnex2::V;

namespace
{
template <typename M>
struct DarnexRig
{
    explicit DarnexRig(std::initializer_list<std::pair<int, float>> values = {})
    {
        for (const auto& [i, v] : values)
            module->setParameterValue(i, v);
        voice = std::make_unique<typename M::Voice>(module.get());
        voice->startVoice();
    }
    void render(StereoBuffers& b) { voice->render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size())); }
    FilterPtr<M> module = makeFilter<M>();
    std::unique_ptr<typename M::Voice> voice;
};
} // namespace

TEST(DarnexFilters, DescriptorsAndParameters)
{
    ZntDarnexVa1Filter::registerType();
    ZntDarnexSVFFilter::registerType();
    ZntDarnexKorg35Filter::registerType();
    ZntDarnexMoogFilter::registerType();
    ZntDarnexDiodeFilter::registerType();
    struct Row
    {
        const char* id;
        const char* name;
        float weight;
        int parameters;
        const char* lastName;
    };
    const Row rows[] = {{"@DRXFVA1", "Darnex VA1 Filter", 0.1f, 7, "Output"},
                        {"@DRXFSVF", "Darnex SVF Filter", 0.25f, 9, "Output"},
                        {"@DRXFKorg35", "Darnex Korg35 Filter", 0.25f, 8, "Output"},
                        {"@DRXFMoog", "Darnex Moog Filter", 0.25f, 9, "Output"},
                        {"@DRXFDiode", "Darnex Diode Filter", 0.25f, 9, "Output"}};
    for (const Row& r : rows)
    {
        FilterPtr<Znt::ZntEffect> m(Znt::EffectsFactory::instance()->createPlugin(r.id, nullptr, "f"));
        ASSERT_NE(m, nullptr) << r.id;
        EXPECT_EQ(m->getPluginInfo().name, r.name);
        EXPECT_EQ(m->getPluginInfo().category, "Filters\\Multi");
        EXPECT_EQ(m->getPluginInfo().flags, 0x1eu);
        EXPECT_FLOAT_EQ(m->getPluginInfo().weight, r.weight);
        ASSERT_EQ(m->getNumParameters(), r.parameters) << r.id;
        EXPECT_EQ(m->getParameterName(5), "Cutoff");
        EXPECT_EQ(m->getParameterName(r.parameters - 1), r.lastName);
        EXPECT_EQ(m->getParameterDefaultValue(5), 0.5f);
        EXPECT_EQ(m->getParameterDefaultValue(6), 0.0f);
    }
    auto moog = makeFilter<ZntDarnexMoogFilter>();
    EXPECT_EQ(moog->getParameterName(7), "Bass Comp");
    auto svf = makeFilter<ZntDarnexSVFFilter>();
    EXPECT_EQ(svf->getParameterName(7), "SEM");
}

TEST(DarnexFilters, Texts)
{
    auto svf = makeFilter<ZntDarnexSVFFilter>();
    EXPECT_EQ(svf->parameterValueToText(8, 0.5f), "BPF2") << "integer part of 2.5";
    EXPECT_EQ(svf->parameterValueToText(8, 1.0f), "ANM_LPF2");
    EXPECT_EQ(svf->parameterValueToText(7, 0.5f), "OFF");
    EXPECT_EQ(svf->parameterValueToText(7, 0.51f), "ON");
    EXPECT_EQ(svf->parameterValueToText(5, 0.5f), "320 Hz");
    EXPECT_EQ(svf->parameterValueToText(6, 0.5f), "50 %");
    auto moog = makeFilter<ZntDarnexMoogFilter>();
    EXPECT_EQ(moog->parameterValueToText(8, 0.0f), "LPF1");
    EXPECT_EQ(moog->parameterValueToText(8, 1.0f), "ANM_LPF4");
    auto va1 = makeFilter<ZntDarnexVa1Filter>();
    EXPECT_EQ(va1->parameterValueToText(6, 0.7f), "APF1");
}

TEST(DarnexFilters, ResonanceMappings)
{
    struct Case
    {
        float (*map)(float);
        float atZero;
        float atOne;
        const char* what;
    };
    const Case cases[] = {{&Darnex2::SvfCore::mapRez, 0.707f, 25.507f, "SVF Q"},
                          {&Darnex2::MoogCore::mapRez, 0.0f, 4.0f, "Moog K"},
                          {&Darnex2::DiodeCore::mapRez, 0.0f, 17.0f, "diode K"},
                          {&Darnex2::Korg35Core::mapRez, 0.707f, 2.0f, "Korg35 K"}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(c.map(1.0f), c.atZero, 1e-5f) << c.what;
        EXPECT_NEAR(c.map(10.0f), c.atOne, 1e-4f) << c.what;
    }
    Darnex2::SvfCore svf;
    svf.compute(1000.0f, Darnex2::SvfCore::mapRez(10.0f));
    EXPECT_EQ(svf.rho, svf.g) << "Q above 24.9";
    svf.compute(1000.0f, Darnex2::SvfCore::mapRez(1.0f));
    EXPECT_FLOAT_EQ(svf.rho, 2.0f / (2.0f * 0.707f) + svf.g);
}

TEST(DarnexFilters, Va1ImpulseAndAllpassAtDc)
{
    auto va1 = makeFilter<ZntDarnexVa1Filter>();
    std::vector<float> h(8);
    va1->computeImpulseResponse(h);
    Darnex2::Va1Core core;
    core.compute(cutoffFrequency(0.5f, 0.0f), 0.0f);
    const float a = core.a;
    EXPECT_FLOAT_EQ(h[0], a);
    EXPECT_FLOAT_EQ(h[1], 2.0f * a * (1.0f - a));
    for (int i = 2; i < 8; ++i)
        EXPECT_NEAR(h[i], h[i - 1] * (1.0f - 2.0f * a), 1e-7f) << i;

    Darnex2::Va1Core all;
    all.compute(500.0f, 0.0f);
    V y;
    for (int i = 0; i < 20000; ++i)
        y = all.step<2, false>(V(0.25f, -0.5f));
    EXPECT_NEAR(y.lane(0), 0.25f, 1e-5f);
    EXPECT_NEAR(y.lane(1), -0.5f, 1e-5f);
}

TEST(DarnexFilters, BassCompensationScalesTheLadderInput)
{
    auto firstOutput = [](auto core, float bass) {
        core.bassCompensation = bass;
        core.compute(2000.0f, decltype(core)::mapRez(10.0f));
        return core.template step<0, false>(V(1e-5f)).lane(0);
    };
    EXPECT_NEAR(firstOutput(Darnex2::MoogCore{}, 1.0f) / firstOutput(Darnex2::MoogCore{}, 0.0f), 5.0f, 1e-3f);
    EXPECT_NEAR(firstOutput(Darnex2::DiodeCore{}, 1.0f) / firstOutput(Darnex2::DiodeCore{}, 0.0f), 18.0f, 1e-2f);
}

// The oscillators' Darnex filters (engine/darnex) compute the same one-pole section,
// state-variable loop (with its tanh saturation), Moog ladder solution and Korg35 networks in
// double precision: one lane of the two-lane cores follows them within single-precision error.
// (Their diode ladder differs from this one's section feedback, so it is no oracle here.)
TEST(DarnexFilters, LanesFollowTheDarnexOracles)
{
    const double fs = 44100.0;
    Darnex::FilterParameters p;
    p.cutoff = 1500.0;
    p.q = 6.0;
    p.gainCompensation = 0.5;

    Darnex::VA1Filter va1Oracle;
    va1Oracle.reset(fs);
    va1Oracle.setParameters(p);
    Darnex2::Va1Core va1;
    va1.setSampleRate(static_cast<float>(fs));
    va1.compute(1500.0f, 0.0f);

    Darnex::VAMoogFilter moogOracle;
    moogOracle.reset(fs);
    moogOracle.setParameters(p);
    Darnex2::MoogCore moog;
    moog.setSampleRate(static_cast<float>(fs));
    moog.bassCompensation = 0.5f;
    moog.compute(1500.0f, Darnex2::MoogCore::mapRez(6.0f));

    p.saturate = true;
    Darnex::VASVFilter svfOracle;
    svfOracle.reset(fs);
    svfOracle.setParameters(p);
    Darnex2::SvfCore svf;
    svf.setSampleRate(static_cast<float>(fs));
    svf.compute(1500.0f, Darnex2::SvfCore::mapRez(6.0f));
    EXPECT_NEAR(Darnex2::SvfCore::mapRez(6.0f), svfOracle.getMappedQ(), 1e-5);
    EXPECT_NEAR(svf.rho, svfOracle.getRho(), 1e-6);

    Darnex::VAKorg35Filter korgOracle;
    korgOracle.reset(fs);
    korgOracle.setParameters(p);
    Darnex2::Korg35Core korg;
    korg.setSampleRate(static_cast<float>(fs));
    korg.compute(1500.0f, Darnex2::Korg35Core::mapRez(6.0f));

    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < 4000; ++i)
    {
        const float x = 0.3f * r.bipolar();
        const double expectedSvf = svfOracle.processSample(x)[Darnex::lowpass2];
        const float gotSvf = svf.step<0, true>(V(x, 0.0f)).lane(0);
        ASSERT_NEAR(gotSvf, expectedSvf, 1e-4) << i;
        const double expectedKorg = korgOracle.processSample(x)[Darnex::lowpass2];
        const float gotKorg = korg.step<0, false>(V(x, 0.0f)).lane(0);
        ASSERT_NEAR(gotKorg, expectedKorg, 1e-4) << i;
        const double expectedVa1 = va1Oracle.processSample(x)[Darnex::lowpass1];
        const float gotVa1 = va1.step<0, false>(V(x, 0.0f)).lane(0);
        ASSERT_NEAR(gotVa1, expectedVa1, 1e-5) << i;
        const double expectedMoog = moogOracle.processSample(x)[Darnex::lowpass4];
        const float gotMoog = moog.step<3, false>(V(x, 0.0f)).lane(0);
        ASSERT_NEAR(gotMoog, expectedMoog, 1e-4) << i;
    }
}

namespace
{
/** The float nearest tanh(x), and the spacing of floats at it. */
double tanhSpacing(float x)
{
    const float exact = static_cast<float>(std::tanh(static_cast<double>(x)));
    return std::nextafter(std::fabs(exact), INFINITY) - std::fabs(exact);
}

/** The ladder feedback with its tanh in double precision, rounded to float: the reference of the
    float lanes. */
float doubleLadderInput(float in, float estimate, float K)
{
    return static_cast<float>(Darnex::VAMoogFilter::softKnee(static_cast<double>(in) - static_cast<double>(K) * std::tanh(static_cast<double>(estimate))));
}

/** The four-pole low-pass ladder of MoogCore (its coefficients, its steps) with the feedback of
    doubleLadderInput, one channel. */
struct DoubleFeedbackLadder
{
    float z[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    float step(const Darnex2::MoogCore& c, float x)
    {
        const float S = c.b[0] * z[0] + c.b[1] * z[1] + c.b[2] * z[2] + c.b[3] * z[3];
        const float input = (1.0f + c.bassCompensation * c.K) * x;
        const float linear = c.n * (input - c.K * S);
        float y = doubleLadderInput(input, c.A4 * linear + S, c.K);
        for (float& state : z)
            y = Olvex::J5M::Zdf::onePole(y, c.A, state).lowpass;
        return y;
    }
};
} // namespace

// The ladder feedback's tanh runs in float lanes: within 1.5 units in the last place of the float
// nearest tanh over the whole range (tiny to huge arguments, both signs, lanes of either branch side
// by side), ±1 when saturated, NaN passing; the feedback then stays within the roundings of its
// product and difference of the double form.
TEST(DarnexFilters, LadderFeedbackFollowsTheDoubleForm)
{
    std::vector<float> estimates = {0.0f, 1e-40f, 1e-30f, 1e-8f, 0.1f, 0.6249f, 0.625f, 0.6251f, 1.0f, 2.5f,
                                    9.0f, 9.5f,   10.0f,  19.0f, 20.0f, 40.0f,  400.0f, 1e10f,  3e38f,
                                    std::numeric_limits<float>::infinity()};
    for (float e = 1e-6f; e < 30.0f; e *= 1.02f)
        estimates.push_back(e);
    const std::size_t positive = estimates.size();
    for (std::size_t i = 0; i < positive; ++i)
        estimates.push_back(-estimates[i]);

    using F = xsimd::batch<float, xsimd::sse2>;
    const auto checkTanh = [](const std::array<float, 4>& in) {
        alignas(16) float got[4];
        Darnex2::tanhLanes(F::load_unaligned(in.data())).store_aligned(got);
        for (int lane = 0; lane < 4; ++lane)
        {
            const double exact = std::tanh(static_cast<double>(in[lane]));
            ASSERT_LE(std::fabs(got[lane] - exact), 1.5 * tanhSpacing(in[lane])) << in[lane] << " lane " << lane;
            ASSERT_LE(std::fabs(got[lane]), 1.0f) << in[lane];
        }
    };
    for (std::size_t i = 0; i + 1 < estimates.size(); ++i)
        checkTanh({estimates[i], estimates[estimates.size() - 1 - i], -estimates[i], 0.5f * estimates[i]});
    // A sweep through the positive floats below 12 (where tanh reaches 1).
    for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t>(12.0f); bits += 4 * 997)
        checkTanh({std::bit_cast<float>(bits), std::bit_cast<float>(bits + 997), -std::bit_cast<float>(bits + 2 * 997), std::bit_cast<float>(bits + 3 * 997)});

    const float nan = std::numeric_limits<float>::quiet_NaN();
    alignas(16) float nanOut[4];
    alignas(16) const float nanIn[4] = {nan, -nan, 0.3f, 30.0f};
    Darnex2::tanhLanes(F::load_aligned(nanIn)).store_aligned(nanOut);
    EXPECT_TRUE(std::isnan(nanOut[0]) && std::isnan(nanOut[1]));
    EXPECT_EQ(nanOut[3], 1.0f);

    for (float K : {0.0f, 0.5f, 2.0f, 4.0f, 17.0f})
        for (float in : {0.0f, 0.3f, -1.2f, 2.9f, -6.0f, 40.0f})
            for (float e : estimates)
            {
                const V got = Darnex2::saturatedLadderInput(V(in, -in), V(e, -e), K);
                for (int lane = 0; lane < 2; ++lane)
                {
                    const float sign = lane == 0 ? 1.0f : -1.0f;
                    const float expected = doubleLadderInput(sign * in, sign * e, K);
                    const float spacing = std::nextafter(std::fabs(expected), INFINITY) - std::fabs(expected);
                    const float product = K * std::fabs(std::tanh(e));
                    const float productSpacing = std::nextafter(product, INFINITY) - product;
                    // The tanh's error times K, the product's rounding, the difference's rounding.
                    const double tolerance = 1.5 * K * tanhSpacing(e) + productSpacing + spacing;
                    ASSERT_LE(std::fabs(got.lane(lane) - expected), tolerance) << "K " << K << " in " << in << " estimate " << e << " lane " << lane;
                }
            }
}

// Over seconds of a resonant, driven ladder the float feedback stays within -100 dB of the double
// form (the peak of the difference against the peak of the signal): the ladder's loop does not
// build the tanh's last-place differences up.
TEST(DarnexFilters, ResonantDrivenLadderStaysWithinTheDoubleForm)
{
    struct Case
    {
        float rez, bass, cutoff, level;
    };
    for (const Case c : {Case{9.5f, 0.0f, 800.0f, 1.5f}, Case{8.0f, 1.0f, 2500.0f, 3.0f}, Case{10.0f, 0.5f, 300.0f, 0.8f}})
    {
        Darnex2::MoogCore moog;
        moog.setSampleRate(44100.0f);
        moog.bassCompensation = c.bass;
        DoubleFeedbackLadder reference;
        Tolvane::Dsp::FastRandom r;
        double peak = 0.0, worst = 0.0;
        float phase = 0.0f;
        for (int i = 0; i < 3 * 44100; ++i)
        {
            // A swept cutoff and a saw with a little noise, both channels the same signal.
            if (i % 32 == 0)
                moog.compute(c.cutoff * (1.0f + 0.5f * std::sin(6.2831855f * 0.7f * static_cast<float>(i) / 44100.0f)),
                             Darnex2::MoogCore::mapRez(c.rez));
            phase += 110.0f / 44100.0f;
            phase -= phase >= 1.0f ? 1.0f : 0.0f;
            const float x = c.level * (2.0f * phase - 1.0f + 0.05f * r.bipolar());
            const float got = moog.step<3, false>(V(x, x)).lane(1);
            const float expected = reference.step(moog, x);
            ASSERT_TRUE(std::isfinite(got)) << i;
            peak = std::max(peak, std::fabs(static_cast<double>(expected)));
            worst = std::max(worst, std::fabs(static_cast<double>(got) - expected));
        }
        ASSERT_GT(peak, 0.1) << "rez " << c.rez;
        EXPECT_LT(20.0 * std::log10(worst / peak), -100.0) << "rez " << c.rez << " bass " << c.bass << " cutoff " << c.cutoff;
    }
}

TEST(DarnexFilters, DryWetZeroPassesTheInputWhileTheCoreRuns)
{
    DarnexRig<ZntDarnexSVFFilter> rig({{3, 0.0f}, {6, 0.8f}});
    StereoBuffers b(256);
    for (int i = 0; i < 256; ++i)
    {
        b.inL[i] = std::sin(0.1f * i);
        b.inR[i] = std::cos(0.07f * i);
    }
    rig.render(b);
    EXPECT_EQ(b.outL, b.inL);
    EXPECT_EQ(b.outR, b.inR);
    EXPECT_NE(rig.voice->getCore().s1.lane(0), 0.0f) << "the core keeps running";
}

// Decided: a modulated "Output" outside 0..1 still selects a mode.
TEST(DarnexFilters, OutputModeIsClamped)
{
    DarnexRig<ZntDarnexMoogFilter> rig;
    rig.voice->setModulatedValue(8, 3.0f);
    EXPECT_EQ(rig.voice->getOutputMode(), 7);
    rig.voice->setModulatedValue(8, -2.0f);
    EXPECT_EQ(rig.voice->getOutputMode(), 0);
    rig.voice->setModulatedValue(8, NAN);
    EXPECT_EQ(rig.voice->getOutputMode(), 0);
}

// Decided: the cutoff is held below half the rate before its tangent; with full resonance, bass
// compensation and loud noise every core stays bounded, also at a low rate where the top cutoff
// lies past half of it.
template <typename Core>
void expectBounded(const char* what)
{
    for (float rate : {44100.0f, 16000.0f})
    {
        Core core;
        core.setSampleRate(rate);
        if constexpr (requires { core.bassCompensation; })
            core.bassCompensation = 1.0f;
        core.compute(12543.85f, Core::mapRez(10.0f));
        Tolvane::Dsp::FastRandom r;
        for (int i = 0; i < 48000; ++i)
        {
            const V y = core.template step<0, false>(V(2.0f * r.bipolar(), r.bipolar()));
            ASSERT_TRUE(std::isfinite(y.lane(0)) && std::fabs(y.lane(0)) < 1e3f) << what << " at " << rate << ", sample " << i;
        }
    }
}

TEST(DarnexFilters, CoresStayBoundedAtTheExtremes)
{
    expectBounded<Darnex2::Va1Core>("VA1");
    expectBounded<Darnex2::SvfCore>("SVF");
    expectBounded<Darnex2::MoogCore>("Moog");
    expectBounded<Darnex2::DiodeCore>("diode");
    expectBounded<Darnex2::Korg35Core>("Korg35");
}

TEST(DarnexFilters, SteadyRenderDoesNotAllocate)
{
    DarnexRig<ZntDarnexDiodeFilter> rig({{6, 1.0f}, {7, 1.0f}});
    StereoBuffers b(128);
    V3Test::AllocationCounter counter;
    for (int block = 0; block < 100; ++block)
    {
        rig.voice->setModulatedValue(5, block % 2 == 0 ? 0.9f : 0.3f);
        rig.voice->setModulatedValue(8, static_cast<float>(block % 8) / 7.0f);
        for (int i = 0; i < 128; ++i)
            b.inL[i] = b.inR[i] = std::sin(0.05f * static_cast<float>(i + 128 * block));
        rig.render(b);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_LT(peakOf(b.outL), 1e3f);
}

// A loud band-limited saw (peak about 0.45) through the state-variable core with either
// saturation curve: band-pass and low-pass levels from 44.1 to 192 kHz within 0.25 dB of 44.1 kHz,
// and within 0.75 dB below it (where a step spans more of the cutoff's period). Saturating the
// states once per sample at any rate moved them by up to 8 dB at 192 kHz.
namespace
{
struct SvfLevelCase
{
    float cutoff;
    float rez;
    bool sem;
};

void expectSvfLevelsAcrossRates(std::initializer_list<SvfLevelCase> cases, std::initializer_list<float> rates, float seconds)
{
    // dB of lane 0 over the second half of the run: band-pass [0] and low-pass [1]; the first
    // rate is the reference
    std::vector<std::array<double, 2>> reference(cases.size());
    for (float fs : rates)
    {
        const int length = static_cast<int>(seconds * fs);
        std::vector<float> saw(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
        {
            double x = 0.0;
            for (int h = 1; h <= 8; ++h)
                x += 0.25 / h * std::sin(2.0 * 3.141592653589793 * 110.0 * h * i / fs);
            saw[static_cast<std::size_t>(i)] = static_cast<float>(x);
        }
        std::size_t c = 0;
        for (const SvfLevelCase& k : cases)
        {
            Darnex2::SvfCore band, low;
            for (Darnex2::SvfCore* core : {&band, &low})
            {
                core->setSampleRate(fs);
                core->compute(k.cutoff, Darnex2::SvfCore::mapRez(k.rez));
            }
            std::array<double, 2> energy = {};
            for (int i = 0; i < length; ++i)
            {
                const V x(saw[static_cast<std::size_t>(i)]);
                const float bp = (k.sem ? band.step<2, true>(x) : band.step<2, false>(x)).lane(0);
                const float lp = (k.sem ? low.step<0, true>(x) : low.step<0, false>(x)).lane(0);
                if (i >= length / 2)
                {
                    energy[0] += static_cast<double>(bp) * bp;
                    energy[1] += static_cast<double>(lp) * lp;
                }
            }
            for (std::size_t m = 0; m < 2; ++m)
            {
                const double db = 10.0 * std::log10(energy[m] / (length - length / 2));
                if (fs == *rates.begin())
                    reference[c][m] = db;
                else
                    EXPECT_NEAR(db, reference[c][m], fs < 44100.0f ? 0.75 : 0.25)
                        << (m == 0 ? "band-pass" : "low-pass") << (k.sem ? ", tanh" : ", cubic clip") << " at " << k.cutoff
                        << " Hz, Rez " << k.rez << ", " << fs << " Hz";
            }
            ++c;
        }
    }
}
} // namespace

TEST(DarnexFilters, StateVariableKeepsItsLevelAcrossRates)
{
    expectSvfLevelsAcrossRates({{2800.0f, 4.15f, true}, {700.0f, 1.0f, false}}, {44100.0f, 22050.0f, 192000.0f}, 0.25f);
}

TEST(DarnexFilters, SoakStateVariableKeepsItsLevelAcrossRates)
{
    expectSvfLevelsAcrossRates({{2800.0f, 4.15f, true}, {700.0f, 1.0f, true}, {1000.0f, 10.0f, true}, {300.0f, 7.0f, true},
                                {2800.0f, 4.15f, false}, {700.0f, 1.0f, false}, {1000.0f, 10.0f, false}, {300.0f, 7.0f, false}},
                               {44100.0f, 22050.0f, 48000.0f, 96000.0f, 176400.0f, 192000.0f}, 0.5f);
}

namespace
{
/** Both outputs of a module's voice over blocks of varied length: loud noise in (the ladders past
    their input knee, the output past its ceiling), "Rez" raised part way. */
template <typename M>
std::vector<float> renderDarnexLoudly(std::initializer_list<std::pair<int, float>> values)
{
    DarnexRig<M> rig(values);
    Tolvane::Dsp::FastRandom r;
    std::vector<float> out;
    const int lengths[] = {1, 7, 64, 300, 512, 33};
    for (int block = 0; block < 12; ++block)
    {
        if (block == 4)
            rig.voice->setModulatedValue(6, 1.0f);
        StereoBuffers b(lengths[block % 6]);
        for (std::size_t i = 0; i < b.inL.size(); ++i)
        {
            b.inL[i] = 4.0f * r.bipolar();
            b.inR[i] = 0.2f * r.bipolar();
        }
        rig.render(b);
        out.insert(out.end(), b.outL.begin(), b.outL.end());
        out.insert(out.end(), b.outR.begin(), b.outR.end());
    }
    return out;
}

template <typename M>
void expectVexLoopsGiveTheBaseline(std::initializer_list<std::pair<int, float>> values, const char* what)
{
    bool& vex = Tolvane::Dsp::vexLoopsEnabled();
    vex = false;
    const std::vector<float> baseline = renderDarnexLoudly<M>(values);
    vex = true;
    EXPECT_EQ(renderDarnexLoudly<M>(values), baseline) << what;
}
} // namespace

TEST(DarnexFilters, VexLoopsGiveTheBaselineSamplesBitForBit)
{
    const bool available = Tolvane::Dsp::vexLoopsEnabled();
    if (!available)
        GTEST_SKIP() << "the processor runs no AVX";
    expectVexLoopsGiveTheBaseline<ZntDarnexMoogFilter>({{5, 0.6f}, {6, 0.5f}, {7, 1.0f}, {8, 3.0f / 7.0f}}, "Moog LPF4");
    expectVexLoopsGiveTheBaseline<ZntDarnexMoogFilter>({{5, 0.8f}, {6, 0.9f}, {8, 1.0f}}, "Moog ANM_LPF4");
    expectVexLoopsGiveTheBaseline<ZntDarnexDiodeFilter>({{5, 0.6f}, {6, 0.7f}, {7, 0.5f}}, "diode LPF1");
    expectVexLoopsGiveTheBaseline<ZntDarnexSVFFilter>({{5, 0.7f}, {6, 0.8f}, {7, 1.0f}}, "SVF with SEM");
    expectVexLoopsGiveTheBaseline<ZntDarnexKorg35Filter>({{5, 0.7f}, {6, 1.0f}}, "Korg35 LPF2");
    expectVexLoopsGiveTheBaseline<ZntDarnexVa1Filter>({{5, 0.3f}, {6, 2.0f / 3.0f}}, "VA1 APF1");
    Tolvane::Dsp::vexLoopsEnabled() = available;
}
