#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/EconomyReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(EconomyReverb, GainTimeAndFilterLaws)
{
    struct Case
    {
        float width, wet;
    } cases[] = {{0.0f, 0.37f}, {0.5f, 0.32f}, {1.0f, 0.27f}};
    for (const Case& c : cases)
    {
        PreparedEffect<EconomyReverb> p;
        p.fx.setParameter(6, c.width);
        p.fx.setParameter(7, 1.0f);
        p.fx.setStreamInfo(&p.info);
        EXPECT_NEAR(p.fx.getWet(), c.wet, 1e-6f) << c.width;
        EXPECT_EQ(p.fx.getDry(), 0.0f);
    }
    PreparedEffect<EconomyReverb> p;
    p.fx.setParameter(7, 0.5f);
    EXPECT_NEAR(p.fx.getWetTarget(), 0.5f * (0.37f - 0.05f), 1e-6f) << "both branches meet at 50 %";
    p.fx.setParameter(1, 0.0f);
    EXPECT_EQ(p.fx.getFeedback(), 0.0f);
    EXPECT_FLOAT_EQ(p.fx.getAllpass5(), 0.35f);
    EXPECT_FLOAT_EQ(p.fx.getAllpass6(), 0.3f);
    p.fx.setParameter(3, 0.995f);
    p.fx.setParameter(4, 1.0f);
    EXPECT_EQ(p.fx.getHighCutCoefficient(), 1.0f);
    EXPECT_EQ(p.fx.getDampingCoefficient(), 1.0f);
    p.fx.setParameter(3, 0.99f);
    EXPECT_LT(p.fx.getHighCutCoefficient(), 1.0f);
}

TEST(EconomyReverb, MixZeroPassesTheInputAndWidthZeroIsMono)
{
    PreparedEffect<EconomyReverb> p;
    p.fx.setParameter(7, 0.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(4800), out(4800);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    in.right[7] = 0.9f;
    renderBlocks(p.fx, in, out, 512);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    PreparedEffect<EconomyReverb> mono;
    mono.fx.setParameter(6, 0.0f);
    mono.fx.setParameter(7, 1.0f);
    mono.fx.setStreamInfo(&mono.info);
    const Stereo ir = impulseResponse(mono.fx, 24000);
    float diff = 0.0f;
    for (std::size_t i = 0; i < ir.left.size(); ++i)
        diff = std::max(diff, std::fabs(ir.left[i] - ir.right[i]));
    EXPECT_LT(diff, 1e-6f);
    EXPECT_GT(peak(ir.left), 1e-3f);
}

TEST(EconomyReverb, SizeChangeMutesTheWetSignalForHalfASecond)
{
    struct Case
    {
        std::int64_t row;
        float to;
        bool pending;
        double mutedSeconds;
    } cases[] = {{5, 0.5f, true, 0.5}, {0, 0.3f, true, 0.2}, {5, 0.9995f, false, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        PreparedEffect<EconomyReverb> p;
        p.fx.setParameter(c.row, c.to);
        EXPECT_EQ(p.fx.isChangePending(), c.pending);
        if (!c.pending)
            continue;
        Stereo in(480), out(480);
        V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
        const float full = p.fx.getWet();
        int mutedBlocks = 0;
        for (int b = 0; b < 200; ++b)
        {
            renderBlocks(p.fx, in, out, 480);
            if (p.fx.getWet() < 0.5f * full)
                ++mutedBlocks;
        }
        EXPECT_FALSE(p.fx.isChangePending()) << "positions rebuilt once the wet gain fell";
        EXPECT_GE(mutedBlocks, static_cast<int>(c.mutedSeconds * 100.0) - 5);
        EXPECT_NEAR(p.fx.getWet(), full, 1e-3f) << "the wet signal returns";
    }
}

TEST(EconomyReverb, FullSizeAndPreDelayStayInsideLineA)
{
    PreparedEffect<EconomyReverb> p;
    p.fx.setParameter(0, 1.0f);
    p.fx.setStreamInfo(&p.info);
    const std::int32_t span = p.fx.getPosition(7) - p.fx.getPosition(0);
    EXPECT_NEAR(static_cast<double>(span) / 48000.0, 0.355, 0.005);
    EXPECT_LT(span, p.fx.getLineALength());
    Stereo in(48000 * 2), out(48000 * 2);
    V3Test::Effects::fillBursts(in, 48000.0f);
    renderBlocks(p.fx, in, out, 333);
    EXPECT_TRUE(V3Test::Effects::allFinite(out));
}
