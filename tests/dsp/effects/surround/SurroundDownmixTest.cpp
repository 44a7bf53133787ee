#include "SurroundRig.h"

#include "dsp/effects/surround/StereoSurroundPan.h"
#include "dsp/effects/surround/SurroundDownmix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
float rms(const std::vector<float>& x, std::size_t start)
{
    double sum = 0.0;
    for (std::size_t i = start; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(x.size() - start)));
}
} // namespace

TEST(SurroundDownmix, DefaultsFoldEverythingIntoTheFront)
{
    EffectOn<SurroundDownmix> rig;
    SixChannels in = distinct(512), out(512, 9.0f);
    const std::uint64_t flags = renderSix(rig.fx, in, out, 512, 0x700000);
    EXPECT_EQ(flags & 0x700000u, 0u) << "folded channels stay marked present";
    const float gC = 0.708f * 0.708f, gLfe = 0.316f * 0.316f;
    for (std::size_t i = 0; i < 512; ++i)
    {
        const float fold = in[4][i] * gC + in[5][i] * gLfe;
        ASSERT_NEAR(out[0][i], in[0][i] + fold + in[2][i], 1e-6f);
        ASSERT_NEAR(out[1][i], in[1][i] + fold + in[3][i], 1e-6f);
        for (int c = 2; c < 6; ++c)
            ASSERT_EQ(out[c][i], 0.0f) << "channel " << c;
    }
}

TEST(SurroundDownmix, WidthAndUnfoldedChannels)
{
    const struct
    {
        const char* what;
        float width;
        float own, other; // front outputs = own x same side + other x opposite side
    } cases[] = {
        {"width 0 %: mono", 0.0f, 0.5f, 0.5f},
        {"width 100 %: unchanged", 0.5f, 1.0f, 0.0f},
        {"width 200 %: 1.5 L - 0.5 R", 1.0f, 1.5f, -0.5f},
    };
    for (const auto& c : cases)
    {
        EffectOn<SurroundDownmix> rig;
        rig.fx.setParameter(2, c.width);
        for (std::int64_t fold : {6, 8, 10})
            rig.fx.setParameter(fold, 0.0f);
        rig.fx.setStreamInfo(&rig.info);
        SixChannels in = distinct(256), out(256);
        const std::uint64_t flags = renderSix(rig.fx, in, out, 256, 0x500000);
        EXPECT_EQ(flags, 0x500000u) << c.what << ": bits left as set without folds";
        for (std::size_t i = 0; i < 256; ++i)
        {
            ASSERT_NEAR(out[0][i], c.own * in[0][i] + c.other * in[1][i], 1e-6f) << c.what;
            ASSERT_NEAR(out[1][i], c.own * in[1][i] + c.other * in[0][i], 1e-6f) << c.what;
            ASSERT_NEAR(out[2][i], in[2][i], 1e-6f);
            ASSERT_NEAR(out[4][i], in[4][i] * 0.708f * 0.708f, 1e-6f);
        }
    }
}

TEST(SurroundDownmix, LevelChangeGlidesAndRendersAfterTheTail)
{
    EffectOn<SurroundDownmix> rig;
    rig.fx.setParameter(11, 0.0f); // output -20 dB
    EXPECT_NEAR(rig.fx.getTarget(0), 0.1f, 1e-4f);
    SixChannels silent(512), out(512, 4.0f);
    std::uint64_t flags = renderSix(rig.fx, silent, out, 512, xvProcessFlags::inputSilent);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out[0][0], 0.0f) << "a pending change renders even after the tail";
    const float afterOne = rig.fx.getGain(0);
    // A one-pole step per frame: 512 frames go 1 - (1 - s)^512 of the way.
    EXPECT_NEAR(afterOne, 1.0 + (0.1 - 1.0) * (1.0 - std::pow(1.0 - rig.fx.getSmoothingFactor(), 512.0)), 1e-4);
}

TEST(SurroundDownmix, PannedToneFoldsBackByThePanLaw)
{
    // A tone panned to 5.1 and folded back: each output channel's level follows the pan gains.
    EffectOn<StereoSurroundPan> pan;
    pan.fx.setParameter(2, 0.75f); // halfway to the rear
    pan.fx.setParameter(3, 0.0f);  // centre share to left and right
    pan.fx.setStreamInfo(&pan.info);
    EffectOn<SurroundDownmix> down;
    SixChannels in(48000), surround(48000), folded(48000);
    for (std::size_t i = 0; i < in[0].size(); ++i)
        in[0][i] = 0.5f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / 48000.0f);
    std::uint64_t flags = renderSix(pan.fx, in, surround, 512);
    EXPECT_EQ(flags & 0x700000u, 0x700000u);
    const float toneRms = 0.5f / std::sqrt(2.0f);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(rms(surround[c], 4800), toneRms * std::fabs(pan.fx.getGain(0, c)), 2e-3f) << "channel " << c;
    EXPECT_NEAR(rms(surround[4], 4800), 0.0f, 1e-3f) << "Center 0: nothing on the centre speaker";
    EXPECT_GT(rms(surround[2], 4800), 0.05f) << "the rear carries the tone";
    flags = renderSix(down.fx, surround, folded, 512, flags);
    EXPECT_EQ(flags & 0x700000u, 0u);
    const float expectedL = toneRms * (pan.fx.getGain(0, 0) + pan.fx.getGain(0, 2) + 0.708f * 0.708f * pan.fx.getGain(0, 4));
    const float expectedR = toneRms * (pan.fx.getGain(0, 1) + pan.fx.getGain(0, 3) + 0.708f * 0.708f * pan.fx.getGain(0, 4));
    EXPECT_NEAR(rms(folded[0], 4800), expectedL, 2e-3f);
    EXPECT_NEAR(rms(folded[1], 4800), expectedR, 2e-3f);
    for (int c = 2; c < 6; ++c)
        EXPECT_EQ(rms(folded[c], 0), 0.0f);
}
