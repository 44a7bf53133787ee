#include "engine/darnex/Darnex.h"
#include "tests/engine/darnex/DarnexTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

using namespace Darnex;
using V3Test::sineGainDb;

namespace
{
enum class Kind
{
    onePole,
    stateVariable,
    korg35,
    moog,
    diode,
    diodeStage
};

const char* nameOf(Kind k)
{
    switch (k)
    {
        case Kind::onePole: return "VA1Filter";
        case Kind::stateVariable: return "VASVFilter";
        case Kind::korg35: return "VAKorg35Filter";
        case Kind::moog: return "VAMoogFilter";
        case Kind::diode: return "VADiodeFilter";
        case Kind::diodeStage: return "VADiodeSubFilter";
    }
    return "";
}

std::unique_ptr<IFilterBaseEx> make(Kind k)
{
    switch (k)
    {
        case Kind::onePole: return std::make_unique<VA1Filter>();
        case Kind::stateVariable: return std::make_unique<VASVFilter>();
        case Kind::korg35: return std::make_unique<VAKorg35Filter>();
        case Kind::moog: return std::make_unique<VAMoogFilter>();
        case Kind::diode: return std::make_unique<VADiodeFilter>();
        case Kind::diodeStage: return std::make_unique<VADiodeSubFilter>();
    }
    return nullptr;
}

const Kind allKinds[] = {Kind::onePole, Kind::stateVariable, Kind::korg35, Kind::moog, Kind::diode, Kind::diodeStage};
// the filters a caller runs on their own (the diode stage only works inside its ladder)
const Kind fullFilters[] = {Kind::onePole, Kind::stateVariable, Kind::korg35, Kind::moog, Kind::diode};

FilterParameters params(double cutoff, double q, bool saturate = false)
{
    FilterParameters p;
    p.cutoff = cutoff;
    p.q = q;
    p.saturate = saturate;
    return p;
}

template <class F>
double gainOf(F& filter, double fs, const FilterParameters& p, int output, double freq)
{
    filter.reset(fs);
    filter.setParameters(p);
    return sineGainDb([&](double x) { return filter.processSample(x)[output]; }, fs, freq);
}

// Counts coefficient updates, which setParameters reaches through the virtual table.
struct CountingSVFilter : VASVFilter
{
    int updates = 0;
    bool updateCoefficients() noexcept override
    {
        ++updates;
        return VASVFilter::updateCoefficients();
    }
};
} // namespace

TEST(DarnexFilter, MapsQualityPerClass)
{
    struct Case
    {
        double Q;
        double svq, korgK, moogK, diodeK;
    };
    const Case cases[] = {
        {1.0, 0.707, 0.707, 0.0, 0.0},
        {5.5, 13.107, 1.3535, 2.0, 8.5},
        {10.0, 25.507, 2.0, 4.0, 17.0},
    };
    for (const Case& c : cases)
    {
        VASVFilter sv;
        VAKorg35Filter korg;
        VAMoogFilter moog;
        VADiodeFilter diode;
        for (IFilterBaseEx* f : std::initializer_list<IFilterBaseEx*>{&sv, &korg, &moog, &diode})
        {
            f->reset(44100.0);
            f->setParameters(params(1000.0, c.Q));
        }
        EXPECT_NEAR(sv.getMappedQ(), c.svq, 1e-9) << c.Q;
        EXPECT_NEAR(korg.getK(), c.korgK, 1e-9) << c.Q;
        EXPECT_NEAR(moog.getK(), c.moogK, 1e-9) << c.Q;
        EXPECT_NEAR(diode.getK(), c.diodeK, 1e-9) << c.Q;
    }
}

TEST(DarnexFilter, StateVariableDropsDampingAboveQ24_9)
{
    VASVFilter sv;
    sv.reset(44100.0);
    sv.setParameters(params(1000.0, 10.0));
    EXPECT_DOUBLE_EQ(sv.getRho(), sv.getG());
    sv.setParameters(params(1000.0, 9.0));
    EXPECT_NEAR(sv.getRho(), 1.0 / sv.getMappedQ() + sv.getG(), 1e-15);
}

TEST(DarnexFilter, OnePoleAtQuarterRateHasUnitGainAndHalfAlpha)
{
    VA1Filter f;
    f.reset(48000.0);
    f.setParameters(params(12000.0, 1.0));
    EXPECT_NEAR(f.getG(), 1.0, 1e-12);
    EXPECT_NEAR(f.alpha, 0.5, 1e-12);
}

TEST(DarnexFilter, ResponseAtCutoffMatchesPrewarpedPrototype)
{
    struct Case
    {
        Kind kind;
        int output;
        double q;
        double cutoff;
        double probe;
        double expectedDb;
        double tolerance;
        const char* what;
    };
    const Case cases[] = {
        {Kind::onePole, lowpass1, 1.0, 1000.0, 1000.0, -3.0103, 0.02, "one-pole low-pass -3 dB at cutoff"},
        {Kind::onePole, lowpass1, 1.0, 10000.0, 10000.0, -3.0103, 0.02, "prewarped near Nyquist"},
        {Kind::onePole, highpass1, 1.0, 1000.0, 1000.0, -3.0103, 0.02, "one-pole high-pass -3 dB at cutoff"},
        {Kind::onePole, allpass1, 1.0, 1000.0, 5000.0, 0.0, 0.02, "all-pass is flat"},
        {Kind::onePole, lowpass1, 1.0, 1000.0, 30.0, 0.0, 0.02, "low-pass passband"},
        {Kind::stateVariable, lowpass2, 1.0, 1000.0, 1000.0, -3.0103, 0.03, "Butterworth low-pass at Q 1"},
        {Kind::stateVariable, highpass2, 1.0, 2000.0, 2000.0, -3.0103, 0.03, "Butterworth high-pass"},
        {Kind::stateVariable, bandpass2, 1.0, 1000.0, 1000.0, -3.0103, 0.03, "band-pass peak gain is q"},
        {Kind::stateVariable, bandpass2, 5.5, 1000.0, 1000.0, 22.35, 0.05, "resonant band-pass peak"},
        {Kind::stateVariable, bandstop2, 1.0, 1000.0, 1000.0, -200.0, 150.0, "notch at cutoff"},
        {Kind::moog, lowpass1, 1.0, 1000.0, 1000.0, -3.0103, 0.02, "ladder stage 1"},
        {Kind::moog, lowpass2, 1.0, 1000.0, 1000.0, -6.0206, 0.03, "ladder stage 2"},
        {Kind::moog, lowpass4, 1.0, 1000.0, 1000.0, -12.041, 0.05, "ladder stage 4"},
        {Kind::moog, lowpass4, 1.0, 1000.0, 30.0, 0.0, 0.02, "ladder passband"},
        {Kind::korg35, lowpass2, 1.0, 1000.0, 30.0, 0.0, 0.02, "Korg35 low-pass passband"},
        {Kind::korg35, highpass2, 1.0, 1000.0, 15000.0, 0.0, 0.05, "Korg35 high-pass passband"},
        {Kind::diode, lowpass4, 1.0, 1000.0, 20.0, -0.3, 0.1, "diode ladder passband"},
    };
    for (double fs : {44100.0, 96000.0})
        for (const Case& c : cases)
        {
            auto f = make(c.kind);
            const double db = gainOf(*f, fs, params(c.cutoff, c.q), c.output, c.probe);
            EXPECT_NEAR(db, c.expectedDb, c.tolerance) << nameOf(c.kind) << ": " << c.what << " at " << fs;
        }
}

TEST(DarnexFilter, SlopeFollowsTheBilinearButterworth)
{
    // two octaves above the cutoff, where the analog frequency is tan(π f / fs) / tan(π fc / fs)
    // times the cutoff: 12 dB per octave for the two-pole, 24 for the ladder
    for (double fs : {44100.0, 48000.0, 192000.0})
    {
        const double r = std::tan(V3Test::testPi * 4000.0 / fs) / std::tan(V3Test::testPi * 1000.0 / fs);
        VASVFilter sv;
        EXPECT_NEAR(gainOf(sv, fs, params(1000.0, 1.0), lowpass2, 4000.0), -10.0 * std::log10(1.0 + r * r * r * r), 0.02) << fs;
        VAMoogFilter moog;
        EXPECT_NEAR(gainOf(moog, fs, params(1000.0, 1.0), lowpass4, 4000.0), -40.0 * std::log10(1.0 + r * r), 0.02) << fs;
    }
}

TEST(DarnexFilter, MatchedOutputsFollowTheAnalogPrototypeNearNyquist)
{
    // 18 kHz through a 10 kHz low-pass at 44.1 kHz: the plain outputs fall towards their zero at
    // Nyquist, the matched ones stay near the analog response.
    const double fs = 44100.0, cutoff = 10000.0, probe = 18000.0;
    const double analogOnePole = 20.0 * std::log10(1.0 / std::sqrt(1.0 + (probe / cutoff) * (probe / cutoff)));
    struct Case
    {
        Kind kind;
        int plain, matched;
        double analogDb;
    };
    const Case cases[] = {
        {Kind::onePole, lowpass1, matchedLowpass1, analogOnePole},
        {Kind::moog, lowpass4, matchedLowpass4, 4.0 * analogOnePole},
    };
    for (const Case& c : cases)
    {
        auto f = make(c.kind);
        const double plain = gainOf(*f, fs, params(cutoff, 1.0), c.plain, probe);
        const double matched = gainOf(*f, fs, params(cutoff, 1.0), c.matched, probe);
        EXPECT_LT(std::abs(matched - c.analogDb), 2.0) << nameOf(c.kind);
        EXPECT_LT(std::abs(matched - c.analogDb), std::abs(plain - c.analogDb) / 3.0) << nameOf(c.kind);
    }
}

TEST(DarnexFilter, DcGainOfLowPassesAndHighPasses)
{
    struct Case
    {
        Kind kind;
        double q, gainCompensation;
        int output;
        double expected;
    };
    const Case cases[] = {
        {Kind::onePole, 1.0, 0.0, lowpass1, 1.0},
        {Kind::onePole, 1.0, 0.0, highpass1, 0.0},
        {Kind::stateVariable, 1.0, 0.0, lowpass2, 1.0},
        {Kind::stateVariable, 1.0, 0.0, highpass2, 0.0},
        {Kind::stateVariable, 1.0, 0.0, bandpass2, 0.0},
        {Kind::moog, 1.0, 0.0, lowpass4, 1.0},
        // feedback K costs DC gain (1 + c K) / (1 + K); compensation c buys part of it back
        {Kind::moog, 5.5, 0.0, lowpass4, 1.0 / 3.0},
        {Kind::moog, 5.5, 0.5, lowpass4, 2.0 / 3.0},
        {Kind::moog, 5.5, 1.0, lowpass4, 1.0},
    };
    for (const Case& c : cases)
    {
        auto f = make(c.kind);
        f->reset(44100.0);
        FilterParameters p = params(500.0, c.q);
        p.gainCompensation = c.gainCompensation;
        f->setParameters(p);
        // a small level, where the ladders' saturating feedback is linear
        const double level = 1e-4;
        double y = 0.0;
        for (int i = 0; i < 44100; ++i)
            y = f->processSample(level)[c.output] / level;
        EXPECT_NEAR(y, c.expected, 1e-6) << nameOf(c.kind) << " Q " << c.q << " output " << c.output;
    }
}

TEST(DarnexFilter, MaximumResonanceSelfOscillatesAtTheCutoff)
{
    // An impulse into each filter at Q 10 keeps ringing at the cutoff for seconds; at Q 9 it dies.
    const double fs = 44100.0, cutoff = 1000.0;
    struct Case
    {
        Kind kind;
        int output;
    };
    const Case cases[] = {{Kind::stateVariable, bandpass2}, {Kind::korg35, lowpass2}, {Kind::moog, lowpass4}, {Kind::diode, lowpass4}};
    for (const Case& c : cases)
        for (double q : {10.0, 9.0})
        {
            auto f = make(c.kind);
            f->reset(fs);
            f->setParameters(params(cutoff, q));
            std::vector<float> y(static_cast<std::size_t>(2 * fs));
            for (std::size_t i = 0; i < y.size(); ++i)
                // a small impulse: the ladders' saturating feedback damps a loud ring
                y[i] = static_cast<float>(f->processSample(i == 0 ? 1e-3 : 0.0)[c.output]);
            const float early = V3Test::peakOf(y, 4410, 8820);
            const float late = V3Test::peakOf(y, y.size() - 4410, y.size());
            if (q == 10.0)
            {
                EXPECT_GT(late, 0.9f * early) << nameOf(c.kind);
                const std::vector<float> tail(y.begin() + 44100, y.end());
                // the diode ladder's resonance sits below its nominal cutoff
                const double pitch = V3Test::zeroCrossingFrequency(tail, fs);
                if (c.kind == Kind::diode)
                    EXPECT_GT(pitch, 100.0) << nameOf(c.kind);
                else
                    EXPECT_NEAR(pitch, cutoff, 15.0) << nameOf(c.kind);
            }
            else
                EXPECT_LT(late, 1e-6f * early) << nameOf(c.kind);
        }
}

TEST(DarnexFilter, SaturatingStateVariableStaysWithinUnity)
{
    VASVFilter sv;
    sv.reset(48000.0);
    sv.setParameters(params(3000.0, 10.0, true));
    V3Test::TestNoise noise;
    double peakBand = 0.0, peakLow = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const FilterOutputs& o = sv.processSample(8.0 * noise.next());
        peakBand = std::max(peakBand, std::abs(o[bandpass2]));
        peakLow = std::max(peakLow, std::abs(o[lowpass2]));
    }
    EXPECT_LE(peakBand, 1.0);
    EXPECT_LE(peakLow, 1.0);
    EXPECT_GT(peakBand, 0.5); // it does ring up to the bound
}

TEST(DarnexFilter, SaturatingStateVariableKeepsItsLevelAcrossRates)
{
    // A loud band-limited saw (peak about 0.45, as the Perihelon voice feeds filter 1) through the
    // saturating filter: band-pass and low-pass levels from 44.1 to 192 kHz within 0.25 dB of
    // 44.1 kHz, and within 0.75 dB below it (where a step spans more of the cutoff's period).
    // Saturating the states once per sample at any rate moved them 2-8 dB at 192 kHz, 2 dB at 22.05 kHz.
    struct Case
    {
        double cutoff;
        double q;
    };
    const Case cases[] = {{2800.0, 4.15}, {700.0, 1.0}, {1000.0, 10.0}};
    const double rates[] = {44100.0, 22050.0, 32000.0, 48000.0, 96000.0, 176400.0, 192000.0};
    for (const Case& c : cases)
    {
        double reference[2] = {};
        for (double fs : rates)
        {
            VASVFilter sv;
            sv.reset(fs);
            sv.setParameters(params(c.cutoff, c.q, true));
            const int length = static_cast<int>(0.5 * fs);
            double energy[2] = {};
            for (int i = 0; i < length; ++i)
            {
                double x = 0.0;
                for (int h = 1; h <= 8; ++h)
                    x += 0.25 / h * std::sin(2.0 * V3Test::testPi * 110.0 * h * i / fs);
                const FilterOutputs& o = sv.processSample(x);
                if (i >= length / 2)
                {
                    energy[0] += o[bandpass2] * o[bandpass2];
                    energy[1] += o[lowpass2] * o[lowpass2];
                }
            }
            for (int k = 0; k < 2; ++k)
            {
                const double db = 10.0 * std::log10(energy[k] / (length - length / 2));
                if (fs == rates[0])
                    reference[k] = db;
                else
                    EXPECT_NEAR(db, reference[k], fs < 44100.0 ? 0.75 : 0.25) << (k == 0 ? "band-pass" : "low-pass") << " at " << c.cutoff
                                                        << " Hz, Q " << c.q << ", " << fs << " Hz";
            }
        }
    }
}

TEST(DarnexFilter, UnchangedCutoffAndQualityDoNotRecomputeButFlagsApply)
{
    CountingSVFilter sv;
    sv.reset(44100.0);
    sv.setParameters(params(1000.0, 2.0));
    EXPECT_EQ(sv.updates, 1);
    sv.setParameters(params(1000.0, 2.0, true));
    EXPECT_EQ(sv.updates, 1);
    EXPECT_TRUE(sv.isSaturating());
    // the saturation is heard at once: a loud input is bounded
    EXPECT_LE(std::abs(sv.processSample(50.0)[bandpass2]), 1.0);

    sv.setParameters(params(1200.0, 2.0, true));
    EXPECT_EQ(sv.updates, 2);
    sv.setParameters(params(1200.0, 3.0, true));
    EXPECT_EQ(sv.updates, 3);
    sv.setParameters(params(std::nan(""), 3.0, true));
    sv.setParameters(params(std::nan(""), 3.0, true));
    EXPECT_EQ(sv.updates, 5); // NaN never equals the stored cutoff
    sv.reset(44100.0);
    sv.setParameters(params(std::nan(""), 3.0));
    EXPECT_EQ(sv.updates, 6);
}

TEST(DarnexFilter, SampleRateChangeRecomputesAtTheNextParameters)
{
    // reset with a new rate and the same cutoff: the filter must sit at the same frequency in Hz,
    // not at the old coefficients' (which would put 1 kHz at 2.2 kHz after 44.1 -> 96 kHz)
    CountingSVFilter counted;
    counted.reset(44100.0);
    counted.setParameters(params(1000.0, 1.0));
    counted.reset(44100.0);
    counted.setParameters(params(1000.0, 1.0));
    EXPECT_EQ(counted.updates, 1);

    for (Kind k : fullFilters)
    {
        auto f = make(k);
        f->reset(44100.0);
        f->setParameters(params(1000.0, 1.0));
        const int output = k == Kind::onePole ? lowpass1 : k == Kind::diode || k == Kind::moog ? lowpass4 : lowpass2;
        const double before = sineGainDb([&](double x) { return f->processSample(x)[output]; }, 44100.0, 1000.0);
        f->reset(96000.0);
        f->setParameters(params(1000.0, 1.0));
        const double after = sineGainDb([&](double x) { return f->processSample(x)[output]; }, 96000.0, 1000.0);
        EXPECT_NEAR(after, before, 0.1) << nameOf(k);
    }
}

TEST(DarnexFilter, CutoffAtOrAboveNyquistIsLimitedAndStable)
{
    // Cutoffs near 12.5 kHz at a 22.05 kHz host rate lie past Nyquist: the filter runs at 0.49 fs.
    for (Kind k : fullFilters)
        for (double fs : {22050.0, 44100.0})
        {
            for (double cutoff : {12544.0, 0.5 * fs, fs, 1e9, std::numeric_limits<double>::infinity()})
            {
                if (cutoff < 0.49 * fs)
                    continue;
                auto limited = make(k);
                auto reference = make(k);
                limited->reset(fs);
                reference->reset(fs);
                limited->setParameters(params(cutoff, 10.0));
                reference->setParameters(params(0.49 * fs, 10.0));
                V3Test::TestNoise noise;
                for (int i = 0; i < 20000; ++i)
                {
                    const double x = noise.next();
                    const FilterOutputs& a = limited->processSample(x);
                    const FilterOutputs& b = reference->processSample(x);
                    ASSERT_EQ(a.values, b.values) << nameOf(k) << " cutoff " << cutoff << " at " << fs;
                    ASSERT_TRUE(std::isfinite(a[lowpass4]) && std::isfinite(a[lowpass2]) && std::isfinite(a[lowpass1]));
                }
            }
        }
}

TEST(DarnexFilter, ZeroOrNaNCutoffGivesSilenceNotNaN)
{
    for (Kind k : fullFilters)
        for (double cutoff : {0.0, -50.0, std::nan("")})
        {
            auto f = make(k);
            f->reset(44100.0);
            f->setParameters(params(cutoff, 5.0));
            V3Test::TestNoise noise;
            for (int i = 0; i < 4410; ++i)
            {
                const FilterOutputs& o = f->processSample(noise.next());
                for (double v : o.values)
                    ASSERT_TRUE(std::isfinite(v)) << nameOf(k) << " cutoff " << cutoff;
            }
        }
}

TEST(DarnexFilter, LongRunsAtExtremeSettingsStayFinite)
{
    // Ten seconds of full-scale noise with maximum resonance and the cutoff swept every block
    // between 20 Hz and past Nyquist, at the lowest and highest host rates.
    for (Kind k : fullFilters)
        for (double fs : {44100.0, 192000.0})
        {
            auto f = make(k);
            f->reset(fs);
            V3Test::TestNoise noise;
            const int total = static_cast<int>(10 * fs);
            double peak = 0.0;
            for (int i = 0; i < total; ++i)
            {
                if (i % 64 == 0)
                {
                    const double sweep = 0.5 + 0.5 * std::sin(2.0 * V3Test::testPi * 0.3 * i / fs);
                    f->setParameters(params(20.0 * std::pow(1.1 * fs / 2.0 / 20.0, sweep), 10.0, k == Kind::stateVariable));
                }
                const FilterOutputs& o = f->processSample(noise.next());
                for (double v : o.values)
                    peak = std::max(peak, std::abs(v));
            }
            EXPECT_TRUE(std::isfinite(peak)) << nameOf(k) << " at " << fs;
        }
}

TEST(DarnexFilter, DecayingStatesNeverTurnSubnormal)
{
    // An impulse, then three seconds of silence through slow filters: without flushing, the decay
    // passes through the subnormal range (which costs a hundredfold CPU on some processors).
    for (Kind k : fullFilters)
    {
        auto f = make(k);
        f->reset(44100.0);
        f->setParameters(params(100.0, 1.0));
        for (int i = 0; i < 3 * 44100; ++i)
        {
            const FilterOutputs& o = f->processSample(i == 0 ? 1.0 : 0.0);
            for (double v : o.values)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << nameOf(k) << " at sample " << i;
        }
    }
}

TEST(DarnexFilter, ResetClearsSignalStateButKeepsParameters)
{
    for (Kind k : fullFilters)
    {
        auto used = make(k);
        auto fresh = make(k);
        used->reset(48000.0);
        fresh->reset(48000.0);
        used->setParameters(params(800.0, 7.0));
        fresh->setParameters(params(800.0, 7.0));
        V3Test::TestNoise noise;
        for (int i = 0; i < 1000; ++i)
            used->processSample(noise.next());
        used->reset(48000.0);
        for (double v : used->getOutputs().values)
            EXPECT_EQ(v, 0.0) << nameOf(k);
        for (int i = 0; i < 500; ++i)
        {
            const double x = i == 0 ? 1.0 : 0.0;
            ASSERT_EQ(used->processSample(x).values, fresh->processSample(x).values) << nameOf(k) << " at " << i;
        }
    }
}

TEST(DarnexFilter, EachFilterWritesOnlyItsOwnOutputs)
{
    struct Case
    {
        Kind kind;
        std::set<int> written;
    };
    const Case cases[] = {
        {Kind::onePole, {lowpass1, highpass1, allpass1, matchedLowpass1}},
        {Kind::stateVariable, {lowpass2, highpass2, bandpass2, bandstop2, matchedLowpass2}},
        {Kind::korg35, {lowpass2, highpass2, matchedLowpass2}},
        {Kind::moog, {lowpass1, lowpass2, lowpass3, lowpass4, matchedLowpass1, matchedLowpass2, matchedLowpass3, matchedLowpass4}},
        {Kind::diode, {lowpass4, matchedLowpass4}},
        {Kind::diodeStage, {lowpass1, highpass1, matchedLowpass1}},
    };
    for (const Case& c : cases)
    {
        auto f = make(c.kind);
        f->reset(44100.0);
        f->setParameters(params(2000.0, 3.0));
        V3Test::TestNoise noise;
        for (int i = 0; i < 100; ++i)
            f->processSample(noise.next());
        const FilterOutputs& o = f->getOutputs();
        for (int i = 0; i < numFilterOutputs; ++i)
            if (c.written.count(i))
                EXPECT_NE(o[i], 0.0) << nameOf(c.kind) << " output " << i;
            else
                EXPECT_EQ(o[i], 0.0) << nameOf(c.kind) << " output " << i;
    }
}

TEST(DarnexFilter, LaddersWithoutMatchedOutputsLeaveThemStale)
{
    for (Kind k : {Kind::moog, Kind::diode})
    {
        auto f = make(k);
        f->reset(44100.0);
        FilterParameters p = params(2000.0, 3.0);
        f->setParameters(p);
        V3Test::TestNoise noise;
        for (int i = 0; i < 100; ++i)
            f->processSample(noise.next());
        const FilterOutputs before = f->getOutputs();
        p.matchedOutputs = false;
        f->setParameters(p);
        for (int i = 0; i < 100; ++i)
            f->processSample(noise.next());
        const FilterOutputs& after = f->getOutputs();
        for (int i = matchedLowpass1; i <= matchedLowpass4; ++i)
            EXPECT_EQ(after[i], before[i]) << nameOf(k) << " output " << i;
        EXPECT_NE(after[lowpass4], before[lowpass4]) << nameOf(k);
    }
}

TEST(DarnexFilter, NoAllocationWhileRunning)
{
    std::vector<std::unique_ptr<IFilterBaseEx>> filters;
    for (Kind k : allKinds)
    {
        filters.push_back(make(k));
        filters.back()->reset(44100.0);
    }
    BremenFilter bremen;
    bremen.reset(44100.0);
    FilterParameters p = params(1000.0, 4.0, true);
    p.limit = true;
    p.drive = 3.0;
    V3Test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        p.cutoff = 200.0 + 100.0 * block;
        p.type = block % 15;
        for (auto& f : filters)
        {
            f->setParameters(p);
            for (int i = 0; i < 64; ++i)
                f->processSample(0.1 * i);
        }
        bremen.setParameters(p);
        for (int i = 0; i < 64; ++i)
            bremen.processSample(0.1 * i);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// --- the composite ---------------------------------------------------------

TEST(DarnexBremenFilter, EachTypeSelectsItsFilterOutput)
{
    struct Case
    {
        int type;
        Kind kind;
        int plain, matched;
    };
    const Case cases[] = {
        {0, Kind::onePole, lowpass1, matchedLowpass1},      {1, Kind::onePole, highpass1, highpass1},
        {2, Kind::onePole, allpass1, allpass1},             {3, Kind::stateVariable, lowpass2, matchedLowpass2},
        {4, Kind::stateVariable, highpass2, highpass2},     {5, Kind::stateVariable, bandpass2, bandpass2},
        {6, Kind::stateVariable, bandstop2, bandstop2},     {7, Kind::korg35, lowpass2, matchedLowpass2},
        {8, Kind::korg35, highpass2, highpass2},            {9, Kind::moog, lowpass1, matchedLowpass1},
        {10, Kind::moog, lowpass2, matchedLowpass2},        {11, Kind::moog, lowpass3, matchedLowpass3},
        {12, Kind::moog, lowpass4, matchedLowpass4},        {13, Kind::diode, lowpass4, matchedLowpass4},
    };
    for (const Case& c : cases)
        for (bool matched : {true, false})
        {
            BremenFilter bremen;
            auto single = make(c.kind);
            bremen.reset(44100.0);
            single->reset(44100.0);
            FilterParameters p = params(1500.0, 4.0);
            p.type = c.type;
            p.matchedOutputs = matched;
            p.gainCompensation = 0.3;
            bremen.setParameters(p);
            single->setParameters(p);
            V3Test::TestNoise noise;
            for (int i = 0; i < 200; ++i)
            {
                const double x = noise.next();
                ASSERT_EQ(bremen.processSample(x), single->processSample(x)[matched ? c.matched : c.plain])
                    << "type " << c.type << " matched " << matched;
            }
        }
}

TEST(DarnexBremenFilter, UnknownTypePassesTheDrivenInput)
{
    struct Case
    {
        double drive;
        double x;
        double expected;
    };
    const Case cases[] = {
        {1.0, 0.7, 0.7},
        {1.05, 0.7, 0.7}, // at or below 1.05 no drive at all
        {0.5, -2.0, -2.0},
        {3.0, 0.7, BremenFilter::applyDrive(0.7, 3.0)},
    };
    for (const Case& c : cases)
        for (int type : {14, 20, -1})
        {
            BremenFilter bremen;
            bremen.reset(44100.0);
            FilterParameters p = params(1000.0, 1.0);
            p.type = type;
            p.drive = c.drive;
            bremen.setParameters(p);
            EXPECT_EQ(bremen.processSample(c.x), c.expected) << "type " << type << " drive " << c.drive;
        }
    // drive bends and then scales back: louder input no longer grows the output proportionally
    EXPECT_NEAR(BremenFilter::applyDrive(1.0, 3.0), 0.999996 - 0.2979094 * 3 + 0.05881076 * 9 - 0.005281829 * 27 + 0.0001783854 * 81, 1e-12);
    EXPECT_LT(BremenFilter::applyDrive(4.0, 3.0), 1.2 * BremenFilter::applyDrive(1.0, 3.0));
}

TEST(DarnexBremenFilter, OnlyTheSelectedFilterAdvances)
{
    BremenFilter bremen;
    VASVFilter reference;
    bremen.reset(44100.0);
    reference.reset(44100.0);
    FilterParameters p = params(700.0, 6.0);
    p.type = 5;
    bremen.setParameters(p);
    reference.setParameters(p);
    V3Test::TestNoise noise;
    for (int i = 0; i < 300; ++i)
    {
        const double x = noise.next();
        ASSERT_EQ(bremen.processSample(x), reference.processSample(x)[bandpass2]);
    }
    p.type = 12;
    bremen.setParameters(p);
    for (int i = 0; i < 300; ++i)
        bremen.processSample(noise.next());
    p.type = 5;
    bremen.setParameters(p);
    for (int i = 0; i < 300; ++i)
    {
        const double x = noise.next();
        ASSERT_EQ(bremen.processSample(x), reference.processSample(x)[bandpass2]);
    }
}

TEST(DarnexBremenFilter, LimiterHoldsLoudSignalsNearFullScale)
{
    for (double fs : {44100.0, 192000.0})
        for (bool limit : {false, true})
        {
            BremenFilter bremen;
            bremen.reset(fs);
            FilterParameters p = params(1000.0, 1.0);
            p.type = 20;
            p.limit = limit;
            bremen.setParameters(p);
            std::vector<float> y(static_cast<std::size_t>(fs));
            for (std::size_t i = 0; i < y.size(); ++i)
                y[i] = static_cast<float>(bremen.processSample(4.0 * std::sin(2.0 * V3Test::testPi * 220.0 * i / fs)));
            const float settled = V3Test::peakOf(y, y.size() / 2, y.size());
            if (limit)
            {
                EXPECT_LT(settled, 1.15f) << fs;
                EXPECT_GT(settled, 0.8f) << fs;
            }
            else
                EXPECT_NEAR(settled, 4.0f, 1e-3f) << fs;
        }
    // quiet signals pass the limiter untouched
    BremenFilter bremen;
    bremen.reset(48000.0);
    FilterParameters p = params(1000.0, 1.0);
    p.type = 20;
    p.limit = true;
    bremen.setParameters(p);
    for (int i = 0; i < 48000; ++i)
    {
        const double x = 0.5 * std::sin(2.0 * V3Test::testPi * 220.0 * i / 48000.0);
        ASSERT_EQ(bremen.processSample(x), x);
    }
}

TEST(DarnexSaturation, FastTanhFollowsTanhEverywhere)
{
    double worst = 0.0;
    for (double x = -30.0; x <= 30.0; x += 0.0007)
        worst = std::max(worst, std::fabs(Darnex::fastTanh(x) - std::tanh(x)));
    EXPECT_LT(worst, 2e-8);
    for (double x : {0.0, 1e-300, -1e-12, 19.999, 20.0, -20.0, 1e300, -1e300})
        EXPECT_NEAR(Darnex::fastTanh(x), std::tanh(x), 2e-8) << x;
    EXPECT_EQ(Darnex::fastTanh(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(Darnex::fastTanh(-std::numeric_limits<double>::infinity()), -1.0);
    EXPECT_TRUE(std::isnan(Darnex::fastTanh(std::numeric_limits<double>::quiet_NaN())));
}
