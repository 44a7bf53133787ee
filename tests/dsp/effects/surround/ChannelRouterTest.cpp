#include "SurroundRig.h"

#include "dsp/effects/surround/ChannelRouter.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct RouterRig
{
    explicit RouterRig(int block = 512)
    {
        info.setSampleRate(48000.0f);
        info.blockSize = block;
        fx.setStreamInfo(&info);
    }
    xvStreamInfo info;
    ChannelRouter fx{nullptr, nullptr};
};

/** Channel c carries c + 1 + i / 1000. */
SixChannels numbered(std::size_t frames)
{
    SixChannels s(frames);
    for (int c = 0; c < 6; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            s[c][i] = static_cast<float>(c + 1) + static_cast<float>(i) / 1000.0f;
    return s;
}

constexpr std::uint64_t allPresent = 0x700000;
} // namespace

TEST(ChannelRouter, RoutesAndKeepsPresenceBits)
{
    const struct
    {
        const char* what;
        int sources[6]; // 0 off, 1..6 input channel
        std::uint64_t flagsIn, flagsOut;
    } cases[] = {
        {"defaults: identity, bits unchanged", {1, 2, 3, 4, 5, 6}, allPresent, allPresent},
        {"defaults without surround input", {1, 2, 3, 4, 5, 6}, 0x200000, 0x200000},
        {"swap left and right", {2, 1, 3, 4, 5, 6}, allPresent, allPresent},
        {"OutC Off clears bit 21", {1, 2, 3, 4, 0, 6}, allPresent, 0x500000},
        {"OutLFE Left sets bit 22", {1, 2, 3, 4, 5, 1}, 0, 0x400000},
        {"surround from front sets bit 20", {1, 2, 2, 1, 5, 6}, 0x800000, 0x100000},
    };
    for (const auto& c : cases)
    {
        for (bool inPlace : {false, true})
        {
            RouterRig rig;
            for (int k = 0; k < 6; ++k)
                rig.fx.setParameter(k, static_cast<float>(c.sources[k]) / 6.0f);
            SixChannels in = numbered(300), separate(300);
            const SixChannels reference = in;
            SixChannels& out = inPlace ? in : separate;
            std::uint64_t flags = c.flagsIn;
            rig.fx.process(in.channels(), out.channels(), 300, &flags, 0);
            EXPECT_EQ(flags, c.flagsOut) << c.what;
            for (int k = 0; k < 6; ++k)
            {
                SixChannels copy = reference;
                const std::vector<float> expected = c.sources[k] == 0 ? std::vector<float>(300, 0.0f) : copy[c.sources[k] - 1];
                EXPECT_EQ(out[k], expected) << c.what << ", output " << k << (inPlace ? " in place" : "");
            }
        }
    }
}

TEST(ChannelRouter, SilentInputLeavesOutputsAndSetsBit1)
{
    RouterRig rig;
    SixChannels in(64), out(64, 3.0f);
    std::uint64_t flags = xvProcessFlags::inputSilent | allPresent;
    rig.fx.process(in.channels(), out.channels(), 64, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out[0][0], 3.0f);
    EXPECT_EQ(out[5][63], 3.0f);
}

TEST(ChannelRouter, CallsLongerThanTheBlockAreChunkedWithinTheSilenceBuffer)
{
    RouterRig rig(64);
    rig.fx.setParameter(4, 0.0f); // centre from the silence buffer
    SixChannels in = numbered(1000), out(1000, 5.0f);
    std::uint64_t flags = allPresent;
    rig.fx.process(in.channels(), out.channels(), 1000, &flags, 0);
    EXPECT_EQ(out[4], std::vector<float>(1000, 0.0f));
    EXPECT_EQ(out[0], in[0]);
}
