// DigitalDistortion: its two value types, the 16-bit and full-rate ends, depth 0 and the
// quantiser's guard.

#include "dsp/effects/distortion/DigitalDistortion.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct PreparedDigital
{
    explicit PreparedDigital(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
    }
    void prepare() { fx.setStreamInfo(&info); }
    void render(Stereo& in, Stereo& out)
    {
        const auto total = static_cast<std::int64_t>(in.left.size());
        for (std::int64_t done = 0; done < total; done += 512)
        {
            std::uint64_t flags = 0;
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, total - done), &flags, done);
        }
    }
    xvStreamInfo info;
    DigitalDistortion fx{nullptr, nullptr};
};
} // namespace

TEST(DigitalDistortion, ValueTypesMapBitsAndRate)
{
    const DigitalDistortion::xvParameterTypeBits bitsType;
    const DigitalDistortion::xvParameterTypeRate rateType;
    struct Case
    {
        float n, bits;
    };
    for (const Case c : {Case{0.0f, 16.0f}, Case{0.1f, 9.0f}, Case{0.5f, 6.0f}, Case{0.9f, 3.0f}, Case{1.0f, 2.0f}})
    {
        EXPECT_NEAR(bitsType.normalisedToValue(c.n), c.bits, 1e-4f) << c.n;
        EXPECT_NEAR(bitsType.textToNormalised(std::to_string(c.bits).c_str(), 0.3f), c.n, 1e-4f) << c.n;
    }
    EXPECT_EQ(rateType.normalisedToValue(0.009f), 50000.0f);
    EXPECT_NEAR(rateType.normalisedToValue(0.5f), 4472.0f, 1.0f);
    EXPECT_NEAR(rateType.normalisedToValue(1.0f), 1000.0f, 0.1f);
}

TEST(DigitalDistortion, SixteenBitsAndFullRateDoNotWander)
{
    PreparedDigital p;
    p.fx.setParameter(DigitalDistortion::bits, 0.0f);
    p.fx.setParameter(DigitalDistortion::rate, 0.005f);
    p.fx.setParameter(DigitalDistortion::vary, 1.0f);
    p.fx.setParameter(DigitalDistortion::depth, 1.0f);
    p.prepare();
    Stereo in(48000), out(48000);
    fillSine(in, 220.0f, 48000.0f, 0.5f);
    p.render(in, out);
    EXPECT_EQ(p.fx.getRunningBits(), 16.0f);
    EXPECT_EQ(p.fx.getQuantiserScale(), 32768.0f);
    EXPECT_EQ(p.fx.getCompensation(), 1.0f);
    EXPECT_EQ(p.fx.getRunningRate(), 50000.0f);
    EXPECT_EQ(p.fx.getHoldLength(), 1.0f);
}

TEST(DigitalDistortion, DefaultsDegradeToSixBitsAtAbout4472Hz)
{
    PreparedDigital p;
    p.fx.setParameter(DigitalDistortion::depth, 0.8f);
    p.prepare();
    Stereo in(4800), out(4800);
    fillSine(in, 220.0f, 48000.0f, 0.5f);
    p.render(in, out);
    EXPECT_NEAR(p.fx.getRunningBits(), 6.0f, 1e-3f);
    EXPECT_NEAR(p.fx.getQuantiserScale(), 32.0f, 1e-2f);
    EXPECT_NEAR(p.fx.getCompensation(), 1.0f - 0.8f * (1.0f - 0.8f), 1e-4f);
    EXPECT_NEAR(p.fx.getHoldLength(), 48000.0f / 4472.0f, 0.01f);
    EXPECT_EQ(p.fx.getHighpassTarget(), 0.0f) << "Input HP at its minimum is off";
    EXPECT_TRUE(allFinite(out));
    EXPECT_NE(out.left, in.left);
}

TEST(DigitalDistortion, DepthZeroPassesTheInputExactly)
{
    PreparedDigital p;
    p.fx.setParameter(DigitalDistortion::stutter, 1.0f);
    p.prepare();
    Stereo in(9600), out(9600);
    fillSine(in, 220.0f, 48000.0f, 0.5f);
    p.render(in, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(DigitalDistortion, QuantiserTakesAnyArgument)
{
    // NaN reads as 0 and a huge value keeps its sign (an unguarded conversion gives INT_MIN).
    EXPECT_EQ(DigitalDistortion::quantise(std::numeric_limits<float>::quiet_NaN(), 32.0f, 1.0f / 32.0f, 1.0f, 0.98f, true), 0.0f);
    EXPECT_GT(DigitalDistortion::quantise(1e30f, 32.0f, 1.0f / 32.0f, 1.0f, 0.98f, true), 0.0f);
    EXPECT_NEAR(DigitalDistortion::quantise(0.3f, 32.0f, 1.0f / 32.0f, 1.0f, 0.98f, true), std::trunc(0.3f * 32.0f + 0.98f) / 32.0f, 1e-6f);
    EXPECT_NEAR(DigitalDistortion::quantise(-0.3f, 32.0f, 1.0f / 32.0f, 1.0f, 0.5f, false), -std::trunc(0.5f + 0.3f * 32.0f) / 32.0f, 1e-6f);
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f, -1e30f})
        for (bool positive : {true, false})
        {
            const float q = DigitalDistortion::quantise(v, 32768.0f, 1.0f / 32768.0f, 1.0f, 0.98f, positive);
            EXPECT_TRUE(std::isfinite(q)) << v;
            EXPECT_LE(std::fabs(q), 65536.0f) << v;
        }
}
