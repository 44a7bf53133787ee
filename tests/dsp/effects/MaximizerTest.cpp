#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Maximizer.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Maximizer& maxOf(EffectRig& rig) { return static_cast<Maximizer&>(rig.fx()); }
std::int32_t latencyRead(J5Effect& fx)
{
    std::int64_t size = 0;
    const void* p = fx.getData(fourCC("ltcy"), &size);
    EXPECT_EQ(size, 4);
    return p ? *static_cast<const std::int32_t*>(p) : -1;
}
} // namespace

TEST(Maximizer, LatencyIsEightSegments)
{
    EffectRig rig("Maximizer");
    const float edge = std::sqrt(16.0f / (0.02f * 48000.0f)); // below it one segment of 1 sample
    const struct
    {
        float n;
        std::int32_t latency;
    } cases[] = {{0.0f, 8}, {edge * 0.99f, 8}, {0.5f, 8 * (240 / 8)}, {1.0f, 8 * (960 / 8)}};
    for (const auto& c : cases)
    {
        rig.fx().setParameter(Maximizer::lookAhead, c.n);
        EXPECT_EQ(maxOf(rig).getLatency(), c.latency) << c.n;
    }
}

TEST(Maximizer, FirstLatencyReadLatchesLookAheadOnce)
{
    EffectRig rig("Maximizer");
    const std::int32_t expected = maxOf(rig).latencyFor(0.35f);
    EXPECT_EQ(latencyRead(rig.fx()), expected);
    Stereo in(512), out(512);
    rig.render(in, out, 512); // the audio thread applies it
    EXPECT_FLOAT_EQ(rig.fx().getParameter(Maximizer::lookAhead), 0.35f);
    rig.fx().setParameter(Maximizer::lookAhead, 0.0f);
    EXPECT_EQ(latencyRead(rig.fx()), 8); // not again
    EXPECT_FALSE(rig.fx().setData(fourCC("LAH5"), nullptr, 0));
}

TEST(Maximizer, LimiterVariantIsOneWayAndPerInstance)
{
    EffectRig rig("Maximizer"), other("Maximizer");
    EXPECT_TRUE(rig.fx().setData(fourCC("limt"), nullptr, 0));
    EXPECT_FALSE(rig.fx().setData(fourCC("limt"), nullptr, 0));
    const auto* limiterType = static_cast<const xvParameterTypeFloat*>(rig.fx().getParameterInfo(0)->type);
    const auto* plainType = static_cast<const xvParameterTypeFloat*>(other.fx().getParameterInfo(0)->type);
    EXPECT_EQ(limiterType->getMin(), -12.0f);
    EXPECT_EQ(limiterType->getMax(), 36.0f);
    EXPECT_EQ(static_cast<const xvParameterTypeFloat*>(rig.fx().getParameterInfo(1)->type)->getMin(), -24.0f);
    EXPECT_EQ(plainType->getMin(), -40.0f);
    EXPECT_EQ(static_cast<const xvParameterTypeFloat*>(other.fx().getParameterInfo(1)->type)->getMin(), -20.0f);
    EXPECT_FLOAT_EQ(rig.fx().getParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(rig.fx().getParameter(1), 1.0f);
}

TEST(Maximizer, OutputStaysUnderTheCeiling)
{
    for (float lookAhead : {0.0f, 0.5f})
    {
        EffectRig rig("Maximizer");
        rig.fx().setParameter(Maximizer::lookAhead, lookAhead);
        rig.fx().setParameter(Maximizer::threshold, 0.5f); // +20 dB of drive
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(48000), out(48000);
        fillBursts(in, 48000.0f);
        rig.render(in, out, 512);
        const float ceiling = std::exp(0.25f * -2.3026f) * 0.99f;
        float peak = 0.0f;
        for (std::size_t i = 4800; i < 48000; ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_LE(peak, ceiling * 1.05f) << "look-ahead " << lookAhead;
        EXPECT_GT(peak, ceiling * 0.5f);
        std::int64_t size = 0;
        EXPECT_LT(*static_cast<const float*>(rig.fx().getData(fourCC("rmet"), &size)), 0.0f);
    }
}

TEST(Maximizer, ShorterSegmentMidCountStillLimits)
{
    EffectRig rig("Maximizer");
    rig.fx().setParameter(Maximizer::lookAhead, 1.0f); // segments of 120 samples
    rig.fx().setStreamInfo(&rig.info);
    Stereo quiet(50, 0.01f), o(50);
    rig.render(quiet, o, 50); // 50 samples into a segment
    rig.fx().setParameter(Maximizer::lookAhead, 0.3f); // segments of 21 samples: the count is past it
    Stereo loud(48000), out(48000);
    fillSine(loud, 200.0f, 48000.0f, 1.0f);
    rig.render(loud, out, 512);
    float peak = 0.0f;
    for (std::size_t i = 24000; i < 48000; ++i)
        peak = std::max(peak, std::fabs(out.left[i]));
    EXPECT_LT(peak, 1.0f) << "segments must keep closing after the change";
}
