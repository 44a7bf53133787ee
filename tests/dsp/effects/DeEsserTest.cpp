#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/DeEsser.h"
#include "dsp/effects/dynamics/DeEsserPro.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(DeEsser, HighBandAtTwiceTheThresholdSettlesAtHalfGain)
{
    EffectRig rig("DeEsser");
    rig.fx().setParameter(DeEsser::thresh, 0.5f); // -30 dB
    rig.fx().setStreamInfo(&rig.info);
    const float threshold = std::pow(10.0f, -1.5f);
    Stereo in(48000), out(48000);
    fillSine(in, 9700.0f, 48000.0f, 2.0f * threshold); // inside the high band, its peaks sampled near the top
    rig.render(in, out, 512);
    EXPECT_NEAR(static_cast<DeEsser&>(rig.fx()).getGain(), 0.5f, 0.05f);
    std::int64_t size = 0;
    const float m1 = *static_cast<const float*>(rig.fx().getData(5, &size));
    const float m2 = *static_cast<const float*>(rig.fx().getData(5, &size));
    EXPECT_EQ(m1, m2); // read twice without new audio: the same value
    EXPECT_LT(m1, 0.6f);
}

TEST(DeEsser, BelowThresholdOnlyThePhaseChanges)
{
    EffectRig rig("DeEsser");
    Stereo in(24000), out(24000);
    fillSine(in, 3000.0f, 48000.0f, 0.001f);
    rig.render(in, out, 512);
    float inPeak = 0.0f, outPeak = 0.0f;
    for (std::size_t i = 12000; i < 24000; ++i)
    {
        inPeak = std::max(inPeak, std::fabs(in.left[i]));
        outPeak = std::max(outPeak, std::fabs(out.left[i]));
    }
    EXPECT_NEAR(outPeak / inPeak, 1.0f, 0.01f);
}

TEST(DeEsserPro, DefaultLevelIsUnityAndNoSuppressionDelaysOnly)
{
    EffectRig rig("DeEsserPro");
    rig.fx().setParameter(DeEsserPro::suppression, 0.0f); // 0 dB floor: gain stays 1
    rig.fx().setStreamInfo(&rig.info);
    EXPECT_FLOAT_EQ(static_cast<DeEsserPro&>(rig.fx()).getGainState(), 1.0f);
    Stereo in(4800), out(4800);
    fillSine(in, 8000.0f, 48000.0f, 0.8f);
    rig.render(in, out, 512);
    const std::int32_t delay = static_cast<DeEsserPro&>(rig.fx()).getDelaySamples();
    EXPECT_EQ(delay, 240);
    for (std::size_t i = 1000; i < 4800; i += 37)
        ASSERT_NEAR(out.left[i], in.left[i - 240] * 2.0f * 0.707f * 0.707f, 1e-5f) << i;
}

TEST(DeEsserPro, SibilantBurstIsPulledToTheThreshold)
{
    EffectRig rig("DeEsserPro");
    rig.fx().setParameter(DeEsserPro::threshold, 0.5f); // -30 dB
    rig.fx().setParameter(DeEsserPro::suppression, 1.0f); // -48 dB floor
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(9600), out(9600);
    fillSine(in, 8000.0f, 48000.0f, 0.126f); // about 12 dB over the threshold
    rig.render(in, out, 512);
    EXPECT_LT(static_cast<DeEsserPro&>(rig.fx()).getGainState(), 0.5f);
}
