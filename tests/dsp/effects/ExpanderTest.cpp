#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Expander.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(Expander, RatioTextParsesWithOrWithoutThePrefix)
{
    Expander e(nullptr, nullptr);
    const xvParameterType& type = *e.getParameterInfo(Expander::ratio)->type;
    EXPECT_NEAR(type.textToNormalised("1:4", 0.0f), 0.7576f, 1e-4f);
    EXPECT_NEAR(type.textToNormalised("4", 0.0f), 0.7576f, 1e-4f);
    EXPECT_EQ(type.textToNormalised("1:", 0.3f), 0.3f);
    EXPECT_EQ(type.textToNormalised(nullptr, 0.3f), 0.3f);
    char text[64] = {};
    type.getValueText(text, sizeof text, 0.505f);
    EXPECT_STREQ(text, "1:2.0");
}

TEST(Expander, TransparentCasesAndExpansionBelowThreshold)
{
    const struct
    {
        int index;
        float n;
        bool transparent;
        const char* what;
    } cases[] = {
        {Expander::range, 0.0f, true, "Range 0 dB: a floor of 1"},
        {Expander::ratio, 0.0f, true, "Ratio 0: exponent 0"},
        {Expander::ratio, 0.505f, false, "the default expands a quiet signal"},
    };
    for (const auto& c : cases)
    {
        EffectRig rig("Expander");
        rig.fx().setParameter(c.index, c.n);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(9600), out(9600);
        fillSine(in, 1000.0f, 48000.0f, 0.001f); // -60 dB, far under the -20 dB threshold
        rig.render(in, out, 512);
        const float ratio = out.left[9600 - 12] / in.left[9600 - 12];
        if (c.transparent)
            EXPECT_NEAR(ratio, 1.0f, 1e-4f) << c.what;
        else
            EXPECT_LT(ratio, 0.5f) << c.what;
    }
}

TEST(Expander, LoudSignalPassesAtUnity)
{
    EffectRig rig("Expander");
    Stereo in(4800), out(4800);
    fillSine(in, 1000.0f, 48000.0f, 0.9f);
    rig.render(in, out, 512);
    EXPECT_NEAR(out.left[4790], in.left[4790], 1e-6f);
}
