#include "support/EffectFixture.h"

#include "dsp/effects/utility/Gain.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct GainRig
{
    GainRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        gain.setStreamInfo(&info);
    }
    xvStreamInfo info;
    Gain gain{nullptr, nullptr};
};
} // namespace

TEST(Gain, FaderLawAndText)
{
    GainRig rig;
    const struct
    {
        float n;
        bool small;
        float expected;
    } cases[] = {
        {0.806451619f, false, 1.0f}, // exactly 0 dB
        {0.0009f, false, 0.0f},      // "-inf"
        {1.0f, false, std::pow(10.0f, 24.0f / 20.0f)},
        {0.5f, true, 1.0f},
        {1.0f, true, 4.0f},
    };
    for (const auto& c : cases)
    {
        GainRig r;
        if (c.small)
        {
            EXPECT_TRUE(r.gain.setData(fourCC("smal"), nullptr, 0));
        }
        r.gain.setParameter(0, c.n);
        EXPECT_NEAR(r.gain.getTargetGain(), c.expected, 1e-5f * std::max(1.0f, c.expected)) << c.n << (c.small ? " small" : "");
    }
    EXPECT_FALSE(rig.gain.setData(fourCC("big "), nullptr, 0));
    char text[64] = {};
    rig.gain.getParameterInfo(0)->type->getValueText(text, sizeof text, 0.0005f);
    EXPECT_STREQ(text, "-inf");
    rig.gain.getParameterInfo(0)->type->getValueText(text, sizeof text, 0.806451619f);
    EXPECT_STREQ(text, "0.00");
    // Small mode shows the +12 dB type on this instance only.
    GainRig other;
    rig.gain.setData(fourCC("smal"), nullptr, 0);
    EXPECT_NE(rig.gain.getParameterInfo(0)->type, other.gain.getParameterInfo(0)->type);
    EXPECT_EQ(rig.gain.getParameterInfo(1), nullptr);
}

TEST(Gain, MetersReadAndHalve)
{
    GainRig rig;
    Stereo in(33600 * 2, 1.0f), out(33600 * 2);
    for (std::size_t i = 0; i < in.left.size(); ++i) // full-scale square wave
        in.left[i] = in.right[i] = (i / 24) % 2 ? -1.0f : 1.0f;
    std::uint64_t flags = 0;
    for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
        rig.gain.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
    std::int64_t size = 0;
    EXPECT_NEAR(*static_cast<const float*>(rig.gain.getData(fourCC("RMmt"), &size)), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(rig.gain.getData(fourCC("omtl"), &size)), 1.0f);
    EXPECT_NEAR(*static_cast<const float*>(rig.gain.getData(fourCC("omtl"), &size)), 1.0f - 6.0206f / 100.0f, 1e-4f);

    // A negative-only signal leaves the peaks at 0.
    GainRig neg;
    Stereo low(512, -0.5f), o(512);
    neg.gain.process(low.channels(), o.channels(), 512, &flags, 0);
    EXPECT_EQ(*static_cast<const float*>(neg.gain.getData(fourCC("omtr"), &size)), 0.0f);
    EXPECT_EQ(neg.gain.getData(fourCC("imtl"), &size), nullptr);
    EXPECT_EQ(size, 0);
}
