// ThreeBandEQ and FourBandEQ: the shared band design, glides and the mid-band bypass, the
// stylised curves against the measured response, the point count and the mono mode.

#include "support/EqMeasure.h"

#include "dsp/effects/eq/FourBandEQ.h"
#include "dsp/effects/eq/ThreeBandEQ.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{


/** The curve's point index nearest hz on its 20 Hz .. 20 kHz axis of n points, and its frequency. */
std::pair<std::size_t, double> pointAt(double hz, int n)
{
    const double step = std::log(1000.0) / (n - 1);
    const auto k = static_cast<std::size_t>(std::lround(std::log(hz / 20.0) / step));
    return {k, 20.0 * std::exp(step * static_cast<double>(k))};
}

ThreeBandEQ& three(EffectRig& rig) { return static_cast<ThreeBandEQ&>(rig.fx()); }
} // namespace

TEST(ThreeBandEQ, DefaultsAreBitExact)
{
    EffectRig rig("ThreeBandEQ");
    EXPECT_EQ(three(rig).target(ThreeBandEQ::gL), 0.0f);
    EXPECT_EQ(three(rig).target(ThreeBandEQ::gH), 0.0f);
    EXPECT_EQ(three(rig).target(ThreeBandEQ::mg), 0.0f);
    EXPECT_EQ(three(rig).target(ThreeBandEQ::G), 1.0f);
    Stereo in = noise(4096), out(4096);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(ThreeBandEQ, MidCutDoublesTheDamping)
{
    EffectRig rig("ThreeBandEQ");
    rig.fx().setParameter(ThreeBandEQ::midGain, 1.0f);
    const float boostDamping = three(rig).target(ThreeBandEQ::d);
    rig.fx().setParameter(ThreeBandEQ::midGain, 0.0f);
    EXPECT_NEAR(std::exp(0.23f * 15.0f * -0.5f), 0.178f, 5e-4f);
    EXPECT_NEAR(three(rig).target(ThreeBandEQ::mg), -0.411f, 5e-4f);
    EXPECT_FLOAT_EQ(three(rig).target(ThreeBandEQ::d), 2.0f * boostDamping);
}

TEST(ThreeBandEQ, NearlyFlatMidBandIsSkippedAndItsStatesCleared)
{
    EffectRig rig("ThreeBandEQ");
    Stereo in = noise(512), out(512);
    rig.fx().setParameter(ThreeBandEQ::midGain, 0.9f);
    for (int b = 0; b < 40; ++b)
        rig.render(in, out, 512);
    EXPECT_NE(three(rig).midState(0).bp, 0.0f);
    rig.fx().setParameter(ThreeBandEQ::midGain, 0.5f + 0.0025f); // |mg| just under 0.01
    ASSERT_LE(std::fabs(three(rig).target(ThreeBandEQ::mg)), 0.01f);
    for (int b = 0; b < 200; ++b) // the glide ends, then a settled block skips the band
        rig.render(in, out, 512);
    EXPECT_EQ(three(rig).midState(0).bp, 0.0f);
    EXPECT_EQ(three(rig).midState(1).lp, 0.0f);
    EXPECT_FLOAT_EQ(three(rig).current(ThreeBandEQ::mg), three(rig).target(ThreeBandEQ::mg));
}

TEST(ThreeBandEQ, PointCountOutside1To512IsRefused)
{
    EffectRig rig("ThreeBandEQ");
    std::int64_t size = 0;
    for (std::int32_t bad : {0, -5, 513, 1 << 30})
        EXPECT_FALSE(rig.fx().setData(ThreeBandEQ::keyPointCount, &bad, 4)) << bad;
    EXPECT_EQ(*static_cast<const std::int32_t*>(rig.fx().getData(ThreeBandEQ::keyPointCount, &size)), 512);
    const std::int32_t two = 2, one = 1;
    ASSERT_TRUE(rig.fx().setData(ThreeBandEQ::keyPointCount, &two, 4));
    ASSERT_NE(rig.fx().getData(ThreeBandEQ::keyCurve, &size), nullptr);
    EXPECT_EQ(size, 4);
    ASSERT_TRUE(rig.fx().setData(ThreeBandEQ::keyPointCount, &one, 4));
    (void)rig.fx().getData(ThreeBandEQ::keyCurve, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rig.fx().getData(12, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(ThreeBandEQ, RangeMarkersSitOnTheCurveAxis)
{
    EffectRig rig("ThreeBandEQ");
    std::int64_t size = 0;
    const auto* m = static_cast<const std::int32_t*>(rig.fx().getData(ThreeBandEQ::keyMarkers, &size));
    ASSERT_EQ(size, 24);
    const std::int32_t expected[6] = {0, 289, 51, 494, 341, 511};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;
    // 1 kHz, the top of the low range, at point 289 of 511.
    EXPECT_EQ(pointAt(1000.0, 512).first, 289u);
}

TEST(ThreeBandEQ, CurveMatchesTheMeasuredResponseAtTheMidCentreAndTheLowPlateau)
{
    struct Case
    {
        const char* what;
        float midGain, midFreq, lowGain;
    };
    const Case cases[] = {{"mid boost", 0.9f, 0.5f, 0.5f}, {"mid cut", 0.2f, 0.4f, 0.5f}, {"low shelf boost", 0.5f, 0.5f, 0.85f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("ThreeBandEQ");
        apply(rig, {{ThreeBandEQ::midGain, c.midGain}, {ThreeBandEQ::midFreq, c.midFreq}, {ThreeBandEQ::lowGain, c.lowGain}, {ThreeBandEQ::lowFreq, 0.5f}});
        std::int64_t size = 0;
        const auto* curve = static_cast<const float*>(rig.fx().getData(ThreeBandEQ::keyCurve, &size));
        const MeasuredResponse r = measure(rig);
        if (c.midGain != 0.5f)
        {
            const double centre = ThreeBandDesign::midFreqType.normalisedToValue(c.midFreq);
            const auto [k, fk] = pointAt(centre, 512);
            EXPECT_NEAR(curve[k], r.dbAt(fk), 0.1) << "mid centre " << fk << " Hz";
        }
        const auto [k0, f0] = pointAt(20.0, 512);
        EXPECT_NEAR(curve[k0], r.dbAt(f0 + 0.0), 0.1) << "low plateau";
    }
}

TEST(ThreeBandEQ, MonoFiltersTheFirstOutputIntoBoth)
{
    EffectRig rig("ThreeBandEQ");
    apply(rig, {{ThreeBandEQ::monoMode, 1.0f}, {ThreeBandEQ::midGain, 0.8f}});
    Stereo in = noise(512), out = noise(512);
    in.left.assign(512, 9.0f); // never read
    out.right.assign(512, 0.0f);
    EffectRig stereo("ThreeBandEQ");
    apply(stereo, {{ThreeBandEQ::midGain, 0.8f}});
    Stereo ref = noise(512), refOut(512);
    stereo.processOnce(ref, refOut, 512, false);
    rig.processOnce(in, out, 512, false);
    EXPECT_EQ(out.left, out.right);
    EXPECT_EQ(out.left, refOut.left);
}

TEST(FourBandEQ, DefaultsAreABandPassFrom100HzTo2kHz)
{
    EffectRig rig("FourBandEQ");
    const MeasuredResponse r = measure(rig);
    EXPECT_GT(r.dbAt(447.0), -1.0);
    EXPECT_NEAR(r.dbAt(100.0), -3.0, 0.5);
    EXPECT_NEAR(r.dbAt(2000.0), -3.0, 0.5);
    EXPECT_LT(r.dbAt(10.0), -18.0);
    EXPECT_LT(r.dbAt(16000.0), -15.0);
}

TEST(FourBandEQ, HighCutAtItsMaximumAt44100)
{
    EffectRig rig("FourBandEQ", 44100.0f);
    rig.fx().setParameter(FourBandEQ::highCut, 1.0f);
    EXPECT_NEAR(static_cast<FourBandEQ&>(rig.fx()).target(FourBandEQ::cHC), 0.86f, 0.005f);
}

TEST(FourBandEQ, SeriesMidBandsAddAndTheCurveFollowsThem)
{
    EffectRig rig("FourBandEQ");
    apply(rig, {{FourBandEQ::midGain, 1.0f}, {FourBandEQ::hiMidGain, 1.0f}, {FourBandEQ::lowCut, 0.0f}, {FourBandEQ::highCut, 1.0f}});
    const MeasuredResponse r = measure(rig);
    EXPECT_NEAR(r.dbAt(800.0), 30.0, 0.3) << "two +15 dB bands in series";
    std::int64_t size = 0, size15 = 0;
    const auto* curve = static_cast<const float*>(rig.fx().getData(fourCC("eqcv"), &size));
    ASSERT_NE(rig.fx().getData(FourBandEQ::keyCurve, &size15), nullptr);
    EXPECT_EQ(size, 2044);
    EXPECT_EQ(size15, 2044);
    EXPECT_EQ(*static_cast<const std::int32_t*>(rig.fx().getData(FourBandEQ::keyPointCount, &size)), 512);
    const auto [k, fk] = pointAt(800.0, 512);
    EXPECT_NEAR(curve[k], r.dbAt(fk), 0.1) << "mid centre";
    EXPECT_FALSE(rig.fx().setData(FourBandEQ::keyPointCount, &k, 4)) << "no setData: the count stays 512";
}
