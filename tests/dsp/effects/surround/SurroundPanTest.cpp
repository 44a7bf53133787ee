#include "SurroundRig.h"

#include "dsp/effects/surround/SurroundPan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct PanRig
{
    PanRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    xvStreamInfo info;
    SurroundPan fx{nullptr, nullptr};
};

} // namespace

TEST(SurroundPan, CircularPanLawWrapsAndStaysInsideTheRing)
{
    float at0[7], at1[7];
    circularPanGains(at0, 0.0f, 1.0f);
    circularPanGains(at1, 1.0f, 1.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(at0[i], at1[i]) << "p = 0 and p = 1 differ at " << i;
    EXPECT_NEAR(at0[0], 1.0f, 1e-6f);

    float half[5];
    circularPanGains(half, 0.1f, 1.0f);
    EXPECT_NEAR(half[0], 0.7078f, 1e-3f);
    EXPECT_NEAR(half[1], 0.7078f, 1e-3f);

    // Positions that round onto the top of the last sector, far outside, or not finite: the five
    // gains are written and nothing after them.
    const float positions[] = {0.99999994f, 1.0f, 2.0f, -1.0f, -0.2f, 1e9f, -1e9f, 0.4f, 0.8f,
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float p : positions)
    {
        float g[7];
        g[5] = g[6] = 42.0f;
        circularPanGains(g, p, 2.0f);
        EXPECT_EQ(g[5], 42.0f) << "wrote past the ring at p = " << p;
        EXPECT_EQ(g[6], 42.0f);
        float sum = 0.0f;
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_GE(g[i], 1e-15f) << p;
            sum += g[i];
        }
        EXPECT_GT(sum, 1.0f) << "the source vanished at p = " << p;
        EXPECT_LE(sum, 2.0f * 1.42f) << p;
    }
    float ring[5];
    SurroundPan::ringPan(ring, 0.3f, 1.0f);
    circularPanGains(half, 0.3f, 1.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ring[i], half[i]) << "one function under two names";
}

TEST(SurroundPan, MatrixSettings)
{
    const struct
    {
        const char* what;
        std::int64_t index;
        float n;
    } cases[] = {
        {"defaults are the identity", 0, 1.0f},
        {"Rotate +100 % comes home", 8, 1.0f},
        {"Rotate -100 % comes home", 8, 0.0f},
    };
    for (const auto& c : cases)
    {
        PanRig rig;
        rig.fx.setParameter(c.index, c.n);
        rig.fx.setStreamInfo(&rig.info);
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b)
                EXPECT_NEAR(rig.fx.getGain(a, b), a == b ? 1.0f : 0.0f, 1e-6f) << c.what << " " << a << ">" << b;
    }

    PanRig master;
    master.fx.setParameter(5, 0.0f);
    master.fx.setStreamInfo(&master.info);
    SixChannels in = distinct(512), out(512);
    renderSix(master.fx, in, out, 512);
    for (std::size_t i = 0; i < 512; ++i)
    {
        const float sum = in[0][i] + in[1][i] + in[2][i] + in[3][i] + in[4][i];
        for (int c = 0; c < 5; ++c)
            ASSERT_NEAR(out[c][i], 0.2f * sum, 1e-6f) << "Master Divergence 0: channel " << c;
        ASSERT_EQ(out[5][i], in[5][i]) << "LFE Level 0 passes the LFE";
    }

    PanRig centre;
    centre.fx.setParameter(4, 0.0f);
    centre.fx.setStreamInfo(&centre.info);
    EXPECT_NEAR(centre.fx.getGain(4, 4), 0.0f, 1e-6f);
    EXPECT_NEAR(centre.fx.getGain(4, 0), 0.7087f, 1e-3f);
    EXPECT_NEAR(centre.fx.getGain(4, 1), 0.7087f, 1e-3f);

    PanRig lrc;
    lrc.fx.setParameter(0, 0.0f);
    lrc.fx.setStreamInfo(&lrc.info);
    EXPECT_NEAR(lrc.fx.getGain(0, 4), 0.5f, 1e-3f) << "LRC Mix 0: left plays from the centre";
    EXPECT_NEAR(lrc.fx.getGain(1, 4), 0.5f, 1e-3f);
    EXPECT_NEAR(lrc.fx.getGain(0, 0), 0.0f, 1e-3f);

    PanRig swap;
    swap.fx.setParameter(6, 1.0f);
    swap.fx.setStreamInfo(&swap.info);
    EXPECT_NEAR(swap.fx.getGain(2, 3), 1.0f, 1e-6f) << "RL: left surround to the right surround speaker";
}

TEST(SurroundPan, SetsPresenceBitsAndTurnsOncePerLfoCycle)
{
    PanRig rig;
    SixChannels in = distinct(512), out(512);
    EXPECT_EQ(renderSix(rig.fx, in, out, 512) & 0x700000u, 0x700000u);

    // Auto "Right" at 1 Hz: the phase runs -1..1 once a second.
    PanRig autoRig;
    autoRig.fx.setParameter(9, 1.0f);
    autoRig.fx.setParameter(11, 0.5f);
    autoRig.fx.setStreamInfo(&autoRig.info);
    SixChannels second = distinct(24000), sink(24000);
    const float start = autoRig.fx.getPhase();
    renderSix(autoRig.fx, second, sink, 512);
    float moved = autoRig.fx.getPhase() - start;
    if (moved < 0.0f)
        moved += 2.0f;
    EXPECT_NEAR(moved, 1.0f, 0.02f) << "half a second is half an LFO cycle";
}
