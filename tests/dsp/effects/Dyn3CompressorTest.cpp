#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Dyn3Compressor.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Dyn3Compressor& dyn3(EffectRig& rig) { return static_cast<Dyn3Compressor&>(rig.fx()); }
float dyn3Meter(J5Effect& fx, const char (&key)[5])
{
    std::int64_t size = 0;
    const void* p = fx.getData(fourCC(key), &size);
    EXPECT_EQ(size, 4) << key;
    return p ? *static_cast<const float*>(p) : -99.0f;
}
} // namespace

TEST(Dyn3Compressor, DefaultsAndPreparation)
{
    EffectRig rig("Dyn3Compressor");
    Dyn3Compressor& c = dyn3(rig);
    EXPECT_NEAR(c.getThresholdLog2() * 6.0206f, -12.0f, 1e-4f);
    EXPECT_NEAR(c.getRatio(), 3.883f, 1e-3f);
    EXPECT_NEAR(c.getKneeWidthLog2() * 6.0206f, 15.0f, 0.01f);
    EXPECT_NEAR(20.0f * std::log10(c.getMakeup()), 15.0f, 1e-4f);
    EXPECT_FLOAT_EQ(c.getDetector(), 0.1f); // about -20 dBFS right after setStreamInfo
    char text[64] = {};
    c.getParameterInfo(Dyn3Compressor::ratio)->type->getValueText(text, sizeof text, 0.75f);
    EXPECT_STREQ(text, "3.9:1");
    EXPECT_NEAR(c.getParameterInfo(Dyn3Compressor::ratio)->type->textToNormalised("4", 0.0f), 0.7576f, 1e-4f);
}

TEST(Dyn3Compressor, MixZeroIsBitExactAndRatioOneToOneIsUnityGain)
{
    Stereo in(9600), out(9600);
    fillBursts(in, 48000.0f);
    EffectRig dry("Dyn3Compressor");
    dry.fx().setParameter(Dyn3Compressor::mix, 0.0f);
    dry.fx().setStreamInfo(&dry.info);
    dry.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    EffectRig flat("Dyn3Compressor");
    flat.fx().setParameter(Dyn3Compressor::ratio, 0.0f);
    flat.fx().setParameter(Dyn3Compressor::output, 0.0f); // no make-up
    flat.fx().setStreamInfo(&flat.info);
    flat.render(in, out, 512);
    for (std::size_t i = 0; i < in.left.size(); i += 97)
        ASSERT_NEAR(out.left[i], in.left[i], 1e-5f) << i;
}

TEST(Dyn3Compressor, MetersHalveAndResetOnRead)
{
    EffectRig rig("Dyn3Compressor");
    Stereo in(4800, 0.5f), out(4800);
    rig.render(in, out, 512);
    const float first = dyn3Meter(rig.fx(), "imtl");
    EXPECT_NEAR(first, 1.0f - 6.0206f / 100.0f, 1e-4f);
    EXPECT_NEAR(dyn3Meter(rig.fx(), "imtl"), first - 6.0206f / 100.0f, 1e-4f);
    EXPECT_GT(dyn3Meter(rig.fx(), "RMmt"), 0.5f);
    EXPECT_EQ(dyn3Meter(rig.fx(), "RMmt"), 0.0f); // nothing new since the last read
    EXPECT_LT(dyn3Meter(rig.fx(), "rmet"), 0.0f);
}
