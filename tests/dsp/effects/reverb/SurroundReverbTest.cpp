#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/SurroundReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

namespace
{
/** Six channels of impulse response; the impulse on channel c. */
std::vector<std::vector<float>> surroundImpulse(SurroundReverb& fx, int channel, std::size_t frames)
{
    Stereo in(frames), out(frames);
    in.channel(channel)[0] = 1.0f;
    renderBlocks(fx, in, out, 512);
    std::vector<std::vector<float>> result;
    for (int c = 0; c < 6; ++c)
        result.push_back(out.channel(c));
    return result;
}
} // namespace

TEST(SurroundReverb, OutputLevelAndInputSpreadLaws)
{
    PreparedEffect<SurroundReverb> p;
    EXPECT_EQ(p.fx.getCount(0), 8);
    EXPECT_EQ(p.fx.getCount(1), 17);
    struct Case
    {
        float n, level, self, neighbour, all;
    } cases[] = {{0.0f, 1.4125f, 0.0f, 0.0f, 0.2f}, {0.5f, 1.0602f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.7079f, 0.0f, 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        p.fx.setParameter(16, c.n);
        p.fx.setParameter(8, c.n);
        EXPECT_NEAR(p.fx.getOutputLevel(), c.level, 1e-6f) << c.n;
        EXPECT_FLOAT_EQ(p.fx.getSpread().self, c.self);
        EXPECT_FLOAT_EQ(p.fx.getSpread().neighbour, c.neighbour);
        EXPECT_FLOAT_EQ(p.fx.getSpread().all, c.all);
    }
}

TEST(SurroundReverb, CentreIsNeverWidthMixedAndFlagsSayFiveChannels)
{
    std::vector<std::vector<float>> responses[2];
    for (int k = 0; k < 2; ++k)
    {
        PreparedEffect<SurroundReverb> p;
        p.fx.setParameter(7, 1.0f);
        p.fx.setParameter(16, k == 0 ? 0.5f : 1.0f);
        p.fx.setStreamInfo(&p.info);
        responses[k] = surroundImpulse(p.fx, 0, 24000);
    }
    EXPECT_EQ(responses[0][4], responses[1][4]) << "the centre ignores Output Width";
    EXPECT_NE(responses[0][0], responses[1][0]);
    EXPECT_GT(peak(responses[0][4]), 1e-3f) << "the centre carries its own line's tail";
    EXPECT_EQ(peak(responses[0][5]), 0.0f) << "no LFE";

    PreparedEffect<SurroundReverb> p;
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    std::uint64_t flags = 0;
    p.fx.process(in.channels(), out.channels(), 512, &flags, 0);
    EXPECT_EQ(flags & 0x300000u, 0x300000u);
}

TEST(SurroundReverb, CapOfTheDecaySettingsAndRefusedKeys)
{
    PreparedEffect<SurroundReverb> p;
    p.fx.setParameter(3, 0.95f);
    EXPECT_TRUE(p.fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(p.fx.getTank().time, 0.7f);
    EXPECT_FLOAT_EQ(p.fx.getParameter(3), 0.95f);
    EXPECT_FALSE(p.fx.setData(19, nullptr, 0));
    EXPECT_FALSE(p.fx.setData(fourCC("PTCC"), nullptr, 0));
}

TEST(SurroundReverb, DecayGrowsWithRevTime)
{
    double previous = 0.0;
    for (float t : {0.2f, 0.6f})
    {
        PreparedEffect<SurroundReverb> p;
        p.fx.setParameter(3, t);
        p.fx.setParameter(7, 1.0f);
        p.fx.setStreamInfo(&p.info);
        const auto ir = surroundImpulse(p.fx, 0, 48000 * 3);
        const double rt = decayTime(ir[0], 48000.0);
        EXPECT_GT(rt, previous) << t;
        previous = rt;
    }
}
