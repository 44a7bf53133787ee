#include "support/EffectFixture.h"

#include "dsp/effects/multi/EffectSwitch.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
/** Writes a constant 1 on every output sample and counts its calls and clears. */
class ConstantNode : public xvDSP
{
public:
    ConstantNode() : xvDSP(nullptr, nullptr) {}
    bool setStreamInfo(xvStreamInfo* info) override
    {
        ++clears;
        return xvDSP::setStreamInfo(info);
    }
    void process(float**, float** out, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept override
    {
        ++calls;
        for (int c = 0; c < 2; ++c)
            std::fill_n(out[c] + offset, frames, 1.0f);
    }
    int calls = 0, clears = 0;
};

struct SwitchRig
{
    explicit SwitchRig(bool on)
    {
        sw.effect = &node;
        sw.targetOn = on;
        sw.prepare(nullptr, scratch.channels(), 48000.0f);
    }
    ConstantNode node;
    Stereo scratch{4096};
    EffectSwitch sw;
};
} // namespace

TEST(EffectSwitch, OffInPlaceLeavesTheBufferAndSkipsTheEffect)
{
    SwitchRig rig(false);
    Stereo buf(256, 0.25f);
    std::uint64_t flags = 0;
    rig.sw.process(buf.channels(), buf.channels(), 256, &flags, 0);
    EXPECT_EQ(rig.node.calls, 0);
    EXPECT_EQ(buf.left[100], 0.25f);
    // Out of place it copies, and frames before the offset are not touched.
    Stereo out(256, 9.0f);
    rig.sw.process(buf.channels(), out.channels(), 128, &flags, 64);
    EXPECT_EQ(out.left[63], 9.0f);
    EXPECT_EQ(out.left[64], 0.25f);
}

TEST(EffectSwitch, FadeInWeightsTheEffectByNOver960At48k)
{
    SwitchRig rig(false);
    rig.sw.targetOn = true;
    Stereo in(2000, 0.0f), out(2000);
    std::uint64_t flags = 0;
    rig.sw.process(in.channels(), out.channels(), 2000, &flags, 0);
    for (int n : {1, 100, 480, 959})
        EXPECT_NEAR(out.left[static_cast<std::size_t>(n - 1)], static_cast<float>(n) / 960.0f, 1e-4f) << n;
    EXPECT_EQ(out.left[1999], 1.0f);
    EXPECT_TRUE(rig.sw.currentOn);
}

TEST(EffectSwitch, FadeOutClearsTheEffectAndThenPassesTheInputExactly)
{
    SwitchRig rig(true);
    EXPECT_EQ(rig.node.clears, 1); // prepare
    rig.sw.targetOn = false;
    Stereo in(2000, 0.3f), out(2000);
    std::uint64_t flags = 0;
    rig.sw.process(in.channels(), out.channels(), 2000, &flags, 0);
    EXPECT_EQ(rig.node.clears, 2); // cleared where the fade ended
    EXPECT_FALSE(rig.sw.currentOn);
    for (std::size_t i = 1000; i < 2000; ++i)
        ASSERT_EQ(out.left[i], 0.3f) << i;
}

TEST(EffectSwitch, ReversingMidFadeSnapsToTheReachedState)
{
    SwitchRig rig(false);
    rig.sw.targetOn = true;
    Stereo in(480, 0.0f), out(480);
    std::uint64_t flags = 0;
    rig.sw.process(in.channels(), out.channels(), 480, &flags, 0);
    EXPECT_NEAR(rig.sw.position, 0.5f, 1e-3f);
    rig.sw.targetOn = false; // back to the state reached (off)
    Stereo dry(64, 0.7f), o(64);
    const int calls = rig.node.calls;
    rig.sw.process(dry.channels(), o.channels(), 64, &flags, 0);
    EXPECT_EQ(o.left[0], 0.7f);
    EXPECT_EQ(rig.node.calls, calls);
    EXPECT_NEAR(rig.sw.position, 0.5f, 1e-3f); // a later fade starts from here
}

TEST(EffectSwitch, PrepareWithOnGivesFullEffectAtOnce)
{
    SwitchRig rig(true);
    Stereo in(16, 0.0f), out(16);
    std::uint64_t flags = 0;
    rig.sw.process(in.channels(), out.channels(), 16, &flags, 0);
    EXPECT_EQ(out.left[0], 1.0f);
}
