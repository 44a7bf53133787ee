// SoftClipper: curve gains and antiderivatives, defaults, mix, meters, the release detectors and
// the safety limiter.

#include "dsp/effects/distortion/SoftClipper.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct PreparedClipper
{
    PreparedClipper()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void render(Stereo& in, Stereo& out)
    {
        const auto total = static_cast<std::int64_t>(in.left.size());
        for (std::int64_t done = 0; done < total; done += 512)
        {
            std::uint64_t flags = 0;
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, total - done), &flags, done);
        }
    }
    float meter(const char (&key)[5])
    {
        std::int64_t size = 0;
        const auto* v = static_cast<const float*>(fx.getData(fourCC(key), &size));
        EXPECT_EQ(size, 4);
        return v ? *v : -99.0f;
    }
    xvStreamInfo info;
    SoftClipper fx{nullptr, nullptr};
};

float drivenBy(float percent) { return std::log(percent) / std::log(10000.0f); }
} // namespace

TEST(SoftClipper, CurveGainsAndTheirAntiderivatives)
{
    struct Case
    {
        int curve;
        float u, gain;
    };
    const float pi = 3.14159265f;
    for (const Case c : {Case{0, 0.0f, 2.0f}, Case{0, 0.3f, std::tanh(0.6f) / 0.3f}, Case{0, -0.3f, std::tanh(0.6f) / 0.3f},
                         Case{1, 0.0f, pi / 2.0f}, Case{1, 0.5f, std::sin(pi / 4.0f) / 0.5f}, Case{1, -3.0f, 1.0f / 3.0f},
                         Case{2, 0.0f, 1.0f}, Case{2, 0.5f, 1.5f}, Case{2, -0.5f, 1.5f}, Case{2, 4.0f, 0.25f}})
        EXPECT_NEAR(SoftClipper::curveGain(c.curve, c.u), c.gain, 1e-5f) << c.curve << " at " << c.u;
    // The antiderivatives are continuous where their pieces meet and the ln cosh form holds far out.
    for (int curve : {1, 2})
        for (float w : {-1.0f, 1.0f})
            EXPECT_NEAR(SoftClipper::curveIntegral(curve, w * 1.00001f), SoftClipper::curveIntegral(curve, w), 1e-4f) << curve;
    EXPECT_NEAR(SoftClipper::curveIntegral(0, 90.0f), 90.0f - 0.693147f, 1e-3f);
    EXPECT_TRUE(std::isfinite(SoftClipper::curveIntegral(0, 1e6f)));
}

TEST(SoftClipper, DefaultsGiveTanhOfTwiceTheInput)
{
    PreparedClipper p;
    Stereo in(2048), out(2048);
    fillSine(in, 220.0f, 48000.0f, 0.9f);
    p.render(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i], std::tanh(2.0f * in.left[i]), 1e-5f) << i;
    EXPECT_NEAR(p.meter("imtl"), 1.0f + 20.0f * std::log10(0.9f) / 100.0f, 1e-3f);
}

TEST(SoftClipper, MixSetsDryAndWet)
{
    struct Case
    {
        float n, dry, wet;
    };
    for (const Case c : {Case{0.5f, 1.0f, 1.0f}, Case{0.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 1.0f}, Case{0.75f, 0.5f, 1.0f}, Case{0.25f, 1.0f, 0.5f}})
    {
        SoftClipper fx(nullptr, nullptr);
        fx.setParameter(SoftClipper::mixRow, c.n);
        EXPECT_FLOAT_EQ(fx.getDryTarget(), c.dry) << c.n;
        EXPECT_FLOAT_EQ(fx.getWetTarget(), c.wet) << c.n;
    }
}

TEST(SoftClipper, ReductionMeterReadsZeroWithoutReductionAndNegativeWithIt)
{
    PreparedClipper p;
    Stereo quiet(512, 1e-4f), out(512);
    p.render(quiet, out);
    EXPECT_NEAR(p.meter("rmet"), 0.0f, 1e-4f);
    Stereo loud(512, 0.9f);
    p.render(loud, out);
    EXPECT_NEAR(p.meter("rmet"), 20.0f * std::log10(std::tanh(1.8f) / 1.8f) / 100.0f, 1e-4f);
    std::int64_t size = 7;
    EXPECT_EQ(p.fx.getData(fourCC("zzzz"), &size), nullptr);
    EXPECT_EQ(size, 0);
}

// The release detectors start at 1 (no reduction): a loud first block with anti-aliasing and
// release mode on clamps at once instead of gliding down from a detector that was never set.
TEST(SoftClipper, ReleaseDetectorsStartAtNoReduction)
{
    PreparedClipper p;
    EXPECT_EQ(p.fx.getDetector(0), 1.0f);
    EXPECT_EQ(p.fx.getDetector(1), 1.0f);
    p.fx.setParameter(SoftClipper::drive, drivenBy(1000.0f));
    p.fx.setParameter(SoftClipper::antiAliasing, 1.0f);
    p.fx.setParameter(SoftClipper::releaseMode, 1.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(512), out(512);
    fillSine(in, 220.0f, 48000.0f, 0.5f);
    p.render(in, out);
    float peak = 0.0f;
    for (float v : out.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.1f) << "the first loud samples were not clipped";
    EXPECT_TRUE(allFinite(out));
}

TEST(SoftClipper, TruePeakLimiterDropsToTheInversePeakAndRecoversSlowly)
{
    PreparedClipper p;
    p.fx.setParameter(SoftClipper::drive, drivenBy(10.0f)); // below k: saturation level k / drive = 5
    p.fx.setParameter(SoftClipper::truePeakLimit, 1.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(512, 20.0f), out(512);
    p.render(in, out);
    EXPECT_LT(p.fx.getLimiterGain(), 0.25f);
    for (float v : out.left)
        ASSERT_LE(std::fabs(v), 1.01f);
    const float dropped = p.fx.getLimiterGain();
    Stereo quiet(480, 0.01f), rest(480);
    p.render(quiet, rest);
    EXPECT_LT(p.fx.getLimiterGain(), 0.4f) << "recovery faster than the 1.25 Hz release";
    EXPECT_GT(p.fx.getLimiterGain(), dropped);
}
