#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/StereoReverbSimplified.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(StereoReverbSimplified, RowsAnswerTheInnerReverbsIdsAndDefaults)
{
    StereoReverbSimplified fx(nullptr, nullptr);
    EXPECT_EQ(fx.getCount(0), 5);
    EXPECT_EQ(fx.getCount(1), 6);
    const char* ids[] = {"LowCut", "RTimeMain", "HighCut", "Mix", "Mode", "Setup"};
    const float defaults[] = {0.0f, 0.5f, 0.75f, 0.5f, 0.5f, 0.0f};
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_NE(fx.getParameterInfo(i), nullptr) << i;
        EXPECT_STREQ(fx.getParameterInfo(i)->id, ids[i]);
        EXPECT_EQ(fx.getParameter(i), defaults[i]) << ids[i];
        EXPECT_EQ(fx.findParameter(ids[i], 0), i);
    }
    EXPECT_STREQ(fx.getParameterInfo(1)->label, "Time");
    EXPECT_EQ(fx.getParameterInfo(6), nullptr);
    EXPECT_EQ(fx.getParameter(6), 0.0f);
}

TEST(StereoReverbSimplified, ModeAppliesItsPresetOnceAndSetupPicksTheTable)
{
    PreparedEffect<StereoReverbSimplified> p;
    EXPECT_EQ(p.fx.getAppliedMode(), -1) << "setStreamInfo does not apply the Mode";
    // Setup before any Mode only records the setup.
    p.fx.setParameter(5, 1.0f / 9.0f); // "Drums"
    EXPECT_EQ(p.fx.getPresetsApplied(), 0);
    EXPECT_EQ(p.fx.getAppliedSetup(), 1);
    p.fx.setParameter(4, 0.0f); // "Hall", from the drums table
    EXPECT_EQ(p.fx.getPresetsApplied(), 1);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(1), 0.1f); // PreDelay of Drums/Hall
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(2), 0.6f); // ERGain
    p.fx.setParameter(4, 0.0f); // the same Mode again: nothing
    EXPECT_EQ(p.fx.getPresetsApplied(), 1);
    // Synth and "3" share the first table: the preset is sent again with the same values.
    p.fx.setParameter(5, 0.0f);
    EXPECT_EQ(p.fx.getPresetsApplied(), 2);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(1), 0.05f);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(10), 0.74333334f);
    p.fx.setParameter(5, 2.0f / 9.0f);
    EXPECT_EQ(p.fx.getPresetsApplied(), 3);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(1), 0.05f);
    // The four direct rows go to inner rows 0, 4, 7 and 8; presets never touch them.
    p.fx.setParameter(1, 0.8f);
    p.fx.setParameter(3, 0.3f);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(4), 0.8f);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(8), 0.3f);
    p.fx.setParameter(4, 1.0f);
    EXPECT_FLOAT_EQ(p.fx.getReverb().getParameter(4), 0.8f);
    EXPECT_FLOAT_EQ(p.fx.getParameter(3), 0.3f);
}

TEST(StereoReverbSimplified, RendersThroughTheInnerReverbWithoutKeyedData)
{
    PreparedEffect<StereoReverbSimplified> p;
    p.fx.setParameter(4, 0.5f);
    p.fx.setParameter(3, 1.0f);
    const Stereo ir = impulseResponse(p.fx, 48000);
    EXPECT_GT(peak(ir.left, 4800), 1e-4f) << "a tail";
    EXPECT_FALSE(p.fx.setData(StereoReverb::clearKey, nullptr, 0));
    EXPECT_FALSE(p.fx.setData(fourCC("PTCC"), nullptr, 0));
}
