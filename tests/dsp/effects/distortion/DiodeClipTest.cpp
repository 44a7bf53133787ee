// DiodeClip: dry/wet modes, the hold clock at high rates, the fixed oversampling filter and the
// quantiser's guard.

#include "dsp/effects/distortion/DiodeClip.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct PreparedDiode
{
    explicit PreparedDiode(float rate = 48000.0f, float wide = 0.0f, float solo = 0.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setParameter(DiodeClip::wideRow, wide);
        fx.setParameter(DiodeClip::soloRow, solo);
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
    xvStreamInfo info;
    DiodeClip fx{nullptr, nullptr};
};
} // namespace

TEST(DiodeClip, SoloDropsTheDryAndWideInvertsTheRightWetChannel)
{
    Stereo in(9600);
    fillSine(in, 440.0f, 48000.0f, 0.5f);
    Stereo plain(9600), solo(9600), wide(9600);
    PreparedDiode a, b(48000.0f, 0.0f, 1.0f), c(48000.0f, 1.0f, 0.0f);
    a.render(in, plain);
    b.render(in, solo);
    c.render(in, wide);
    float wetPeak = 0.0f;
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(plain.left[i] - in.left[i], solo.left[i], 1e-5f) << i;
        ASSERT_NEAR(wide.left[i], plain.left[i], 1e-6f) << i;
        ASSERT_NEAR(wide.right[i] - in.right[i], -(plain.right[i] - in.right[i]), 1e-5f) << i;
        wetPeak = std::max(wetPeak, std::fabs(solo.left[i]));
    }
    EXPECT_GT(wetPeak, 0.05f) << "no wet signal";
}

TEST(DiodeClip, LevelZeroLeavesTheDrySignal)
{
    PreparedDiode p;
    p.fx.setParameter(DiodeClip::levelRow, 0.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(2048), out(2048);
    fillSine(in, 440.0f, 48000.0f, 0.5f);
    p.render(in, out);
    EXPECT_EQ(out.left, in.left);
}

TEST(DiodeClip, HoldLengthFollowsTheRate)
{
    struct Case
    {
        float rate, hold;
    };
    for (const Case c : {Case{44100.0f, 1.0f}, Case{48000.0f, 1.0f}, Case{96000.0f, 1.92f}, Case{192000.0f, 3.84f}})
    {
        PreparedDiode p(c.rate);
        Stereo in(512), out(512);
        fillSine(in, 440.0f, c.rate, 0.5f);
        p.render(in, out);
        EXPECT_NEAR(p.fx.getHoldLength(), c.hold, 1e-4f) << c.rate;
    }
}

TEST(DiodeClip, OversamplingFilterHasItsFixedCoefficients)
{
    PreparedDiode p;
    const SvfBank& bank = p.fx.getOversamplingFilter();
    EXPECT_NEAR(bank.F, 1.0908f, 1e-3f);
    EXPECT_NEAR(bank.d, 1.0740f, 1e-3f);
    EXPECT_NEAR(bank.F2, 1.0020f, 1e-3f);
    EXPECT_NEAR(bank.k, 1.0f, 1e-6f);
}

TEST(DiodeClip, QuantiserTakesAnyArgument)
{
    // NaN reads as 0 and a huge value keeps its sign (an unguarded conversion gives INT_MIN).
    EXPECT_EQ(DiodeClip::quantise(std::numeric_limits<float>::quiet_NaN()), DiodeClip::quantise(0.0f));
    EXPECT_GT(DiodeClip::quantise(1e30f), 200.0f);
    EXPECT_LT(DiodeClip::quantise(-1e30f), -200.0f);
    EXPECT_NEAR(DiodeClip::quantise(0.0f), (100.0f - 100.12575f) * 1.19255162e-07f, 1e-9f);
    EXPECT_NEAR(DiodeClip::quantise(0.25f), 0.25f, 1e-6f);
    for (float u : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f, -1e30f})
    {
        const float q = DiodeClip::quantise(u);
        EXPECT_TRUE(std::isfinite(q)) << u;
        EXPECT_LE(std::fabs(q), 300.0f) << u;
    }
}
