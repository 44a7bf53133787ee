// HighpassFilter: the update interval, the "0" text of the off position, the pass-through at
// cutoff 0, the high-pass action and the input meters.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/filter/HighpassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
HighpassFilter& hp(EffectRig& rig) { return static_cast<HighpassFilter&>(rig.fx()); }
} // namespace

TEST(HighpassFilter, UpdateIntervalIsOneMillisecond)
{
    for (auto [rate, frames] : {std::pair{44100.0f, 44}, std::pair{48000.0f, 48}, std::pair{96000.0f, 96}})
    {
        EffectRig rig("HighpassFilter", rate);
        EXPECT_EQ(hp(rig).updateInterval(), frames) << rate;
    }
}

TEST(HighpassFilter, CutoffTextIsZeroWhenOff)
{
    EffectRig rig("HighpassFilter");
    const xvParameterType* type = rig.fx().getParameterInfo(HighpassFilter::cutoff)->type;
    char text[32] = {};
    type->getValueText(text, sizeof text, 0.0005f);
    EXPECT_EQ(std::string(text), "0");
    type->getValueText(text, sizeof text, 1.0f);
    EXPECT_EQ(std::string(text), "1000");
}

TEST(HighpassFilter, OffPassesLowFrequenciesAndOnRemovesThem)
{
    EffectRig rig("HighpassFilter");
    Stereo in(9600, 0.5f), out(9600);
    rig.render(in, out, 512);
    EXPECT_NEAR(out.left.back(), 0.5f, 1e-5f) << "a constant input passes at cutoff 0";

    rig.fx().setParameter(HighpassFilter::cutoff, 1.0f); // 1 kHz, reached through the 1 ms smoothing
    Stereo low(48000), lowOut(48000);
    fillSine(low, 50.0f, 48000.0f);
    rig.render(low, lowOut, 512);
    float peak = 0.0f;
    for (std::size_t i = 40000; i < 48000; ++i)
        peak = std::max(peak, std::fabs(lowOut.left[i]));
    EXPECT_LT(peak, 0.5f * 0.01f) << "50 Hz well below a 1 kHz high-pass";
}

TEST(HighpassFilter, InputMeterHalvesOnEachReadAndClearsPastTheTail)
{
    EffectRig rig("HighpassFilter");
    Stereo in(512, 0.5f), out(512);
    rig.render(in, out, 512);
    std::int64_t size = 0;
    const float first = *static_cast<const float*>(rig.fx().getData(fourCC("imtl"), &size));
    const float second = *static_cast<const float*>(rig.fx().getData(fourCC("imtl"), &size));
    EXPECT_EQ(size, 4);
    EXPECT_NEAR(first, levelMeterValue(0.5f), 1e-6f);
    EXPECT_NEAR(second, levelMeterValue(0.25f), 1e-6f);
    Stereo silent(512);
    for (int b = 0; b < 30; ++b)
        rig.processOnce(silent, out, 512, true);
    EXPECT_EQ(*static_cast<const float*>(rig.fx().getData(fourCC("imtr"), &size)), 0.0f);
}
