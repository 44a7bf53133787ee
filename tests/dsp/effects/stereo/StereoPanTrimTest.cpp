#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/stereo/StereoPanTrim.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct PanTrimRig
{
    PanTrimRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    xvStreamInfo info;
    StereoPanTrim fx{nullptr, nullptr};
};
} // namespace

TEST(StereoPanTrim, MatrixSettings)
{
    const struct
    {
        const char* what;
        std::int64_t index;
        float n;
        float ll, lr, rl, rr;
    } cases[] = {
        {"defaults are the identity", 0, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"L>L Phase - inverts left", 2, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
        {"Left Pan 50 % splits left at 0.5 each", 1, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f},
        {"Left Level 0 mutes left", 0, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"Right Level 1 gives +12 dB", 4, 1.0f, 1.0f, 0.0f, 0.0f, 4.0f},
        {"R>L Phase - with Right Pan 0 sends right inverted to left", 5, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        PanTrimRig rig;
        rig.fx.setParameter(c.index, c.n);
        if (c.index == 5)
            rig.fx.setParameter(6, 1.0f);
        rig.fx.setStreamInfo(&rig.info); // snaps the gains
        Stereo in(64), out(64);
        for (std::size_t i = 0; i < 64; ++i)
        {
            in.left[i] = 0.25f + 0.001f * static_cast<float>(i);
            in.right[i] = -0.5f;
        }
        std::uint64_t flags = 0;
        rig.fx.process(in.channels(), out.channels(), 64, &flags, 0);
        const float rlSign = c.index == 5 ? -1.0f : 1.0f;
        for (std::size_t i = 0; i < 64; ++i)
        {
            EXPECT_FLOAT_EQ(out.left[i], in.left[i] * c.ll + in.right[i] * c.rl * rlSign) << c.what;
            EXPECT_FLOAT_EQ(out.right[i], in.left[i] * c.lr + in.right[i] * c.rr) << c.what;
        }
    }
}

TEST(StereoPanTrim, LevelChangeGlidesPerFrameUntilArrived)
{
    PanTrimRig rig;
    rig.fx.setParameter(0, 0.25f); // left to left target 0.25
    EXPECT_TRUE(rig.fx.isChangePending());
    Stereo in(512, 1.0f), out(512);
    std::uint64_t flags = 0;
    rig.fx.process(in.channels(), out.channels(), 512, &flags, 0);
    // A one-pole step per frame: after n frames the gain has gone 1 - (1 - s)^n of the way.
    const double s = rig.fx.getSmoothingFactor();
    EXPECT_NEAR(out.left[0], 1.0f + (0.25f - 1.0f) * s, 1e-6f);
    EXPECT_NEAR(out.left[99], 1.0 + (0.25 - 1.0) * (1.0 - std::pow(1.0 - s, 100.0)), 1e-4);
    for (int b = 0; b < 400 && rig.fx.isChangePending(); ++b)
        rig.fx.process(in.channels(), out.channels(), 512, &flags, 0);
    EXPECT_FALSE(rig.fx.isChangePending());
    EXPECT_EQ(rig.fx.getGain(0), 0.25f);
}

TEST(StereoPanTrim, PendingChangeRendersAfterTheTailWithBit1Set)
{
    PanTrimRig rig;
    Stereo silent(512), out(512, 7.0f);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    rig.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 7.0f) << "nothing pending: untouched";
    rig.fx.setParameter(0, 0.0f);
    flags = xvProcessFlags::inputSilent;
    rig.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 0.0f) << "a pending change renders";
    EXPECT_LT(rig.fx.getGain(0), 1.0f);
}
