#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/stereo/StereoWidth.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct WidthRig
{
    explicit WidthRig(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void run(Stereo& in, Stereo& out)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
    }
    xvStreamInfo info;
    StereoWidth fx{nullptr, nullptr};
};

void fillNoise(Stereo& s)
{
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
}
} // namespace

TEST(StereoWidth, DefaultsPassTheSignal)
{
    WidthRig rig;
    Stereo in(4096), out(4096);
    fillNoise(in);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f) << i;
    }
}

TEST(StereoWidth, DelayHalfGivesTwoMillisecondsOnTheRight)
{
    WidthRig rig;
    rig.fx.setParameter(4, 0.5f);
    EXPECT_EQ(rig.fx.getDelayTarget(), 96.0f);
    rig.fx.setStreamInfo(&rig.info); // the delay jumps to its target
    Stereo in(1024), out(1024);
    in.left[10] = in.right[10] = 1.0f;
    rig.run(in, out);
    EXPECT_NEAR(out.left[10], 1.0f, 1e-6f);
    EXPECT_NEAR(out.right[106], 1.0f, 1e-6f);
    EXPECT_NEAR(out.right[10], 0.0f, 1e-6f);
}

TEST(StereoWidth, WidthZeroIsMonoAndPanTrimEndsSilenceTheFarSide)
{
    WidthRig rig;
    rig.fx.setParameter(0, 0.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(2048), out(2048);
    fillNoise(in);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], 0.5f * (in.left[i] + in.right[i]), 1e-6f);
        ASSERT_NEAR(out.right[i], out.left[i], 1e-6f);
    }

    WidthRig pan;
    pan.fx.setParameter(6, 1.0f);
    EXPECT_EQ(pan.fx.getTarget(3), 0.0f);
    EXPECT_NEAR(pan.fx.getTarget(4), 4.0f * 0.25f * (1.0f - 0.5858f * 0.5f), 1e-6f);
    pan.fx.setParameter(0, 1.0f);
    pan.fx.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(pan.fx.getTarget(0), 4.0f);
}

TEST(StereoWidth, DelayChangeGlidesWithoutAJump)
{
    WidthRig rig;
    Stereo in(48000), out(48000);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = 0.5f * std::sin(6.2831853f * 200.0f * static_cast<float>(i) / 48000.0f);
    rig.fx.setParameter(4, 1.0f);
    rig.run(in, out);
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < out.right.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(out.right[i] - out.right[i - 1]));
    EXPECT_LT(largestStep, 0.02f) << "the right channel jumped while the delay moved";
    EXPECT_NEAR(rig.fx.getDelayTarget(), 384.0f, 0.0f);
}
