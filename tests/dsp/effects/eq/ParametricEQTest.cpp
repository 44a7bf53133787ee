// ParametricEQ and its five-channel form: pass-through defaults, slopes, the shelf/bell row swap,
// the curve against the measured response, curve sizes, the tail with a pending glide, meters.

#include "support/EqMeasure.h"

#include "dsp/effects/eq/ParametricEQ.h"
#include "dsp/effects/eq/SurroundParametricEQ.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct RecordingObserver : xvObserver
{
    explicit RecordingObserver(std::vector<int>& log) : rows(log) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet)
            rows.push_back(index);
    }
    std::vector<int>& rows;
};



std::vector<float> curveOf(J5Effect& fx, std::int32_t key, std::int64_t& size)
{
    const auto* c = static_cast<const float*>(fx.getData(key, &size));
    return c ? std::vector<float>(c, c + 512) : std::vector<float>();
}

float normalisedOf(const xvParameterTypeExp& type, float hz) { return type.valueToNormalised(hz); }
} // namespace

TEST(ParametricEQ, DefaultsPassTheInputUnchanged)
{
    for (const char* name : {"ParametricEQ", "SurroundParametricEQ"})
    {
        SCOPED_TRACE(name);
        EffectRig rig(name);
        rig.info.inputChannels = rig.info.outputChannels = 6;
        Stereo in = noise(4096), out(4096);
        in.extra[0] = in.left;
        in.extra[2] = in.right;
        rig.render(in, out, 512);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
        if (std::strcmp(name, "SurroundParametricEQ") == 0)
        {
            EXPECT_EQ(out.extra[0], in.left);
            EXPECT_EQ(out.extra[2], in.right);
        }
    }
}

TEST(ParametricEQ, LowCut24dBIsAFourthOrderButterworth)
{
    EffectRig rig("ParametricEQ");
    const auto* freq = static_cast<const xvParameterTypeExp*>(rig.fx().getParameterInfo(ParametricEQ::lowCutFreq)->type);
    apply(rig, {{ParametricEQ::lowCutFreq, normalisedOf(*freq, 1000.0f)}, {ParametricEQ::lowCutType, 1.0f}, {ParametricEQ::lowCutIn, 1.0f}});
    const MeasuredResponse r = measure(rig);
    EXPECT_NEAR(r.dbAt(1000.0), -3.01, 0.1);
    EXPECT_NEAR(r.dbAt(10000.0), 0.0, 0.05);
    EXPECT_NEAR(r.dbAt(250.0) - r.dbAt(125.0), 24.0, 0.3) << "dB per octave well below the corner";
}

TEST(ParametricEQ, BandTypeSwapRemapsGainAndQAndNotifiesTheirRowsFirst)
{
    EffectRig rig("ParametricEQ");
    std::vector<int> rows;
    rig.fx().setObserver(new RecordingObserver(rows));
    rig.fx().setParameter(ParametricEQ::lowGain, 1.0f);
    EXPECT_FLOAT_EQ(rig.fx().getParameterInfo(ParametricEQ::lowGain)->type->normalisedToValue(1.0f), 12.0f);
    EXPECT_FLOAT_EQ(static_cast<const ParametricEQ&>(rig.fx()).section(ParametricEQ::lowBand).gain, 12.0f);
    rows.clear();
    rig.fx().setParameter(ParametricEQ::lowType, 1.0f);
    EXPECT_EQ(rows, (std::vector<int>{4, 5, 6}));
    EXPECT_FLOAT_EQ(rig.fx().getParameterInfo(ParametricEQ::lowGain)->type->normalisedToValue(1.0f), 18.0f);
    EXPECT_FLOAT_EQ(rig.fx().getParameterInfo(ParametricEQ::lowQ)->type->normalisedToValue(1.0f), 10.0f);
    const auto& eq = static_cast<const ParametricEQ&>(rig.fx());
    EXPECT_FLOAT_EQ(eq.section(ParametricEQ::lowBand).gain, 18.0f);
    EXPECT_EQ(eq.section(ParametricEQ::lowBand).type, EQFilter::bell);

    // The five-channel form swaps the rows too but tells only of the band-type row.
    EffectRig surround("SurroundParametricEQ");
    std::vector<int> surroundRows;
    surround.fx().setObserver(new RecordingObserver(surroundRows));
    surround.fx().setParameter(ParametricEQ::highType, 1.0f);
    EXPECT_EQ(surroundRows, (std::vector<int>{19}));
    EXPECT_FLOAT_EQ(surround.fx().getParameterInfo(ParametricEQ::highQ)->type->normalisedToValue(1.0f), 10.0f);
}

TEST(ParametricEQ, CurveMatchesTheMeasuredResponseAtCentresAndCorners)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<std::int64_t, float>> rows;
        std::initializer_list<double> probes; // Hz
    };
    const Case cases[] = {
        {"bells boosted and cut", {{ParametricEQ::lowMidGain, 1.0f}, {ParametricEQ::highMidGain, 0.1f}, {ParametricEQ::highMidQ, 0.6f}}, {200.0, 2000.0}},
        {"shelves", {{ParametricEQ::lowGain, 0.9f}, {ParametricEQ::highGain, 0.2f}}, {100.0, 6000.0, 30.0}},
        {"bell low band and low cut", {{ParametricEQ::lowType, 1.0f}, {ParametricEQ::lowGain, 0.2f}, {ParametricEQ::lowCutIn, 1.0f}, {ParametricEQ::lowCutFreq, 0.3f}},
         {100.0, 500.0}},
        {"high cut 18 dB", {{ParametricEQ::highCutIn, 1.0f}, {ParametricEQ::highCutType, 0.7f}, {ParametricEQ::highCutFreq, 0.6f}}, {1000.0, 3000.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("ParametricEQ");
        apply(rig, c.rows);
        std::int64_t size = 0;
        const std::vector<float> curve = curveOf(rig.fx(), ParametricEQ::keyCurve, size);
        ASSERT_EQ(size, 4 * 511);
        const MeasuredResponse r = measure(rig);
        const double step = std::log(1000.0) / 511.0; // 20 Hz .. 20 kHz at 48 kHz
        for (double hz : c.probes)
        {
            const auto k = static_cast<std::size_t>(std::lround(std::log(hz / 20.0) / step));
            const double fk = 20.0 * std::exp(step * static_cast<double>(k));
            EXPECT_NEAR(curve[k], r.dbAt(fk), 0.1) << "at " << fk << " Hz";
        }
    }
}

TEST(ParametricEQ, CurveSizesAndRefusedCounts)
{
    EffectRig rig("ParametricEQ", 44100.0f);
    std::int64_t size = 0;
    ASSERT_NE(rig.fx().getData(ParametricEQ::keyCurve, &size), nullptr);
    EXPECT_EQ(size, 2044);
    const std::int32_t five = 5, zero = 0, tooMany = 513;
    EXPECT_TRUE(rig.fx().setData(ParametricEQ::keyPointCount, &five, 4));
    EXPECT_FALSE(rig.fx().setData(ParametricEQ::keyPointCount, &zero, 4));
    EXPECT_FALSE(rig.fx().setData(ParametricEQ::keyPointCount, &tooMany, 4));
    EXPECT_FALSE(rig.fx().setData(ParametricEQ::keyPointCount, nullptr, 0));
    EXPECT_EQ(*static_cast<const std::int32_t*>(rig.fx().getData(ParametricEQ::keyPointCount, &size)), 5);
    // Count 5: eleven points computed (20 Hz .. 20 kHz), four answered.
    apply(rig, {{ParametricEQ::highCutIn, 1.0f}, {ParametricEQ::highCutFreq, 0.0f}, {ParametricEQ::highCutType, 1.0f}});
    const auto* c = static_cast<const float*>(rig.fx().getData(ParametricEQ::keyCurve, &size));
    EXPECT_EQ(size, 16);
    EXPECT_GT(c[0], -0.1f);
    EXPECT_LT(c[10], -60.0f) << "the eleventh point lies at 20 kHz, far above the 120 Hz high cut";

    // The curve is computed without allocation, from the stored settings only.
    const V3Test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        (void)rig.fx().getData(ParametricEQ::keyCurve, &size);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ParametricEQ, ShadowKeyAnswersNothingAndBuildsNothing)
{
    EffectRig rig("ParametricEQ");
    std::int64_t size = 99;
    const V3Test::AllocationCounter counter;
    EXPECT_EQ(rig.fx().getData(ParametricEQ::keyShadowCurve, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ParametricEQ, SilentInputPastTheTailStillRendersAPendingGlide)
{
    for (const char* name : {"ParametricEQ", "SurroundParametricEQ"})
    {
        SCOPED_TRACE(name);
        EffectRig rig(name);
        Stereo silent(512), out(512, 7.0f);
        EXPECT_TRUE(rig.processOnce(silent, out, 512, true) & xvProcessFlags::outputSilent);
        EXPECT_EQ(out.left[0], 7.0f) << "outputs untouched while nothing glides";
        rig.fx().setParameter(ParametricEQ::lowMidGain, 1.0f);
        const std::uint64_t flags = rig.processOnce(silent, out, 512, true);
        EXPECT_FALSE(flags & xvProcessFlags::outputSilent);
        EXPECT_EQ(out.left[0], 0.0f);
        if (std::strcmp(name, "SurroundParametricEQ") == 0)
            EXPECT_EQ(flags & (xvProcessFlags::channels3And4 | xvProcessFlags::channel5), xvProcessFlags::channels3And4 | xvProcessFlags::channel5);
    }
}

TEST(SurroundParametricEQ, RenderingUnderTheTailSetsTheSurroundAndCentreBits)
{
    EffectRig rig("SurroundParametricEQ");
    rig.info.inputChannels = rig.info.outputChannels = 6;
    Stereo loud = noise(512), silent(512), out(512);
    rig.processOnce(loud, out, 512, false);
    std::uint64_t flags = rig.processOnce(silent, out, 512, true);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent);
    EXPECT_TRUE(flags & xvProcessFlags::channels3And4);
    EXPECT_TRUE(flags & xvProcessFlags::channel5);
    flags = rig.processOnce(loud, out, 512, false);
    EXPECT_FALSE(flags & xvProcessFlags::channels3And4) << "not set for a loud input";
    // A null pointer among the five: nothing is written.
    float* five[5] = {out.left.data(), out.right.data(), nullptr, nullptr, nullptr};
    std::uint64_t f = 0;
    out.left.assign(512, 3.0f);
    rig.fx().process(loud.channels(), five, 512, &f, 0);
    EXPECT_EQ(out.left[0], 3.0f);

    // A stereo stream hands two-entry arrays: only left and right are read and written.
    EffectRig stereo("SurroundParametricEQ");
    stereo.fx().setParameter(ParametricEQ::lowMidGain, 1.0f);
    float* inTwo[2] = {loud.left.data(), loud.right.data()};
    Stereo o2(512);
    float* outTwo[2] = {o2.left.data(), o2.right.data()};
    f = 0;
    stereo.fx().process(inTwo, outTwo, 512, &f, 0);
    EXPECT_NE(o2.left[100], 0.0f);
}

TEST(ParametricEQ, MeterReadsHalveThePeakAndReducedModeWidensLowMid)
{
    EffectRig rig("ParametricEQ");
    std::int64_t size = 0;
    (void)rig.fx().getData(fourCC("omtl"), &size); // the first read turns the meters on
    Stereo in(512, 0.5f), out(512);
    rig.render(in, out, 512);
    const float first = *static_cast<const float*>(rig.fx().getData(fourCC("omtl"), &size));
    const float second = *static_cast<const float*>(rig.fx().getData(fourCC("omtl"), &size));
    EXPECT_EQ(size, 4);
    EXPECT_NEAR(first, 1.0f + 20.0f * std::log10(0.2f * 0.5f) / 100.0f, 1e-5f);
    EXPECT_NEAR(second, 1.0f + 20.0f * std::log10(0.2f * 0.25f) / 100.0f, 1e-5f);

    EXPECT_FLOAT_EQ(rig.fx().getParameterInfo(ParametricEQ::lowMidFreq)->type->normalisedToValue(1.0f), 8000.0f);
    EXPECT_TRUE(rig.fx().setData(ParametricEQ::keyReducedMode, nullptr, 0));
    EXPECT_NEAR(rig.fx().getParameterInfo(ParametricEQ::lowMidFreq)->type->normalisedToValue(1.0f), 16000.0f, 0.5f);
    EXPECT_TRUE(static_cast<const ParametricEQ&>(rig.fx()).isReduced());
}
