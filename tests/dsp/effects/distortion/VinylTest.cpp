// Vinyl: the "J5zz" tail shortening, the noise tail after the input stops, and the quiet start.

#include "dsp/core/J5Random.h"
#include "dsp/effects/distortion/Vinyl.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(Vinyl, J5zzLimitsTheHoldToOneSecondAndShortensOnlyALongRelease)
{
    EffectRig rig("Vinyl");
    auto& fx = static_cast<Vinyl&>(rig.fx());
    fx.setParameter(Vinyl::hold, 1.0f);
    fx.setParameter(Vinyl::releaseRow, 0.5f);
    EXPECT_EQ(fx.getHoldLength(), 480000);
    const float release = fx.getReleaseCoefficient();
    EXPECT_FALSE(fx.setData(fourCC("J5zy"), nullptr, 0));
    EXPECT_EQ(fx.getHoldLength(), 480000);
    EXPECT_TRUE(fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_EQ(fx.getHoldLength(), 48000);
    EXPECT_EQ(fx.getReleaseCoefficient(), release) << "Release at 50 % is left alone";
    fx.setParameter(Vinyl::releaseRow, 0.9f);
    EXPECT_TRUE(fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(fx.getReleaseCoefficient(), std::exp(-7.3f / 48000.0f));
    fx.setParameter(Vinyl::hold, 0.2f); // a row change replaces the shortened value
    EXPECT_EQ(fx.getHoldLength(), static_cast<std::int32_t>(0.01f * std::exp(0.2f * std::log(1000.0f)) * 48000.0f));
}

TEST(Vinyl, SilenceAfterSetStreamInfoReturnsAtOnce)
{
    EffectRig rig("Vinyl");
    Stereo silent(512), out(512, 5.0f);
    EXPECT_TRUE(rig.processOnce(silent, out, 512, true) & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 5.0f);
}

TEST(Vinyl, SilentBlocksKeepRenderingWhileTheNoiseSounds)
{
    EffectRig rig("Vinyl");
    auto& fx = static_cast<Vinyl&>(rig.fx());
    fx.setParameter(Vinyl::hold, 0.0f);      // 10 ms
    fx.setParameter(Vinyl::releaseRow, 0.5f); // about 0.3 s
    fx.setStreamInfo(&rig.info);
    Stereo loud(4800), out(4800);
    fillSine(loud, 440.0f, 48000.0f);
    rig.render(loud, out, 480);
    Stereo silent(480), result(480);
    int rendered = 0;
    for (;;)
    {
        const float before = fx.getNoiseEnvelope();
        if (rendered >= 2000 || (rig.processOnce(silent, result, 480, true) & xvProcessFlags::outputSilent))
            break;
        ++rendered;
        if (rendered * 480 > fx.getTailLength())
        {
            ASSERT_GE(before, 1e-4f) << "rendered past the tail without noise";
        }
    }
    EXPECT_GT(rendered * 480, fx.getTailLength()) << "stopped at the frame's tail while the noise still sounded";
    EXPECT_LT(rendered, 2000);
    EXPECT_LT(fx.getNoiseEnvelope(), 1e-4f);
}

TEST(Vinyl, WideInvertsOnlyTheRightAddedTerm)
{
    Stereo in(4800);
    fillSine(in, 440.0f, 48000.0f);
    Stereo narrow(4800), wide(4800);
    for (float w : {0.0f, 1.0f})
    {
        seedRandomForThisThread(3);
        EffectRig rig("Vinyl");
        rig.fx().setParameter(Vinyl::driveRow, 0.5f);
        rig.fx().setParameter(Vinyl::noise, 0.0f);
        rig.fx().setParameter(Vinyl::wideRow, w);
        rig.fx().setStreamInfo(&rig.info);
        rig.render(in, w > 0.5f ? wide : narrow, 512);
    }
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(wide.left[i], narrow.left[i], 1e-6f) << i;
        ASSERT_NEAR(wide.right[i] - in.right[i], -(narrow.right[i] - in.right[i]), 1e-5f) << i;
    }
}

TEST(Vinyl, DriveAddsHarmonicsWithoutAnOffset)
{
    // The rectified band's mean is taken out: a loud 1 kHz tone at each drive keeps a mean near 0
    // on both channels (Wide on), while the drive still adds its distortion.
    Stereo in(48000);
    fillSine(in, 1000.0f, 48000.0f, 0.8f);
    for (float drive : {0.5f, 1.0f})
    {
        SCOPED_TRACE(drive);
        seedRandomForThisThread(3);
        EffectRig rig("Vinyl");
        rig.fx().setParameter(Vinyl::driveRow, drive);
        rig.fx().setParameter(Vinyl::noise, 0.0f);
        rig.fx().setStreamInfo(&rig.info);
        Stereo out(48000);
        rig.render(in, out, 512);
        double meanL = 0.0, meanR = 0.0, added = 0.0;
        for (std::size_t i = 24000; i < 48000; ++i)
        {
            meanL += out.left[i] / 24000.0;
            meanR += out.right[i] / 24000.0;
            added = std::max(added, static_cast<double>(std::fabs(out.left[i] - in.left[i])));
        }
        EXPECT_NEAR(meanL, 0.0, 0.01);
        EXPECT_NEAR(meanR, 0.0, 0.01);
        EXPECT_GT(added, 0.5) << "the drive adds its distortion";
    }
}
