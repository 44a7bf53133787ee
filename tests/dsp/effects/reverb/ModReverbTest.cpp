#include "ReverbTestSupport.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/reverb/ModReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(ModReverb, GrainPitchRatiosLengthAndMixText)
{
    PreparedEffect<ModReverb> p;
    struct Case
    {
        float n;
        float ratio;
    } cases[] = {{0.75f, 2.0f}, {0.0f, 0.25f}, {0.5f, 1.0f}, {1.0f, 4.0f}};
    for (const Case& c : cases)
    {
        p.fx.setParameter(15, c.n);
        EXPECT_EQ(p.fx.getShifterA().getRatio(), c.ratio) << c.n;
        EXPECT_EQ(p.fx.getShifterB().getRatio(), c.ratio) << c.n;
    }
    p.fx.setParameter(14, 0.1111f); // 20 ms
    EXPECT_EQ(p.fx.getShifterA().getGrainLength(), 959u); // trunc(19.999 ms x 48 kHz)
    char text[32];
    p.fx.getParameterInfo(7)->type->getValueText(text, sizeof text, 0.25f);
    EXPECT_STREQ(text, "075/025");
    p.fx.getParameterInfo(15)->type->getDisplayText(text, sizeof text, 0.75f);
    EXPECT_STREQ(text, "+12 semis");
}

TEST(ModReverb, GrainEnvelopeShapeAndSkew)
{
    EXPECT_FLOAT_EQ(GrainPitchShifter::envelope(0.5f, 0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(GrainPitchShifter::envelope(0.0f, 0.5f, 1.7f), 0.0f);
    EXPECT_FLOAT_EQ(GrainPitchShifter::envelope(0.3f, 0.5f, 0.0f), 0.0f) << "shape 0 silences the grains";
    // A smaller skew brings the peak earlier.
    EXPECT_GT(GrainPitchShifter::envelope(0.25f, 0.0f, 1.0f), GrainPitchShifter::envelope(0.25f, 1.0f, 1.0f));

    GrainPitchShifter shifter;
    shifter.prepare(48000.0f);
    shifter.setShape(0.0f);
    shifter.restartGrains();
    float peakOut = 0.0f;
    for (int i = 0; i < 48000; ++i)
        peakOut = std::max(peakOut, std::fabs(shifter.process(std::sin(0.05f * static_cast<float>(i)), 0.0f)));
    EXPECT_EQ(peakOut, 0.0f);
}

TEST(ModReverb, WidthGivesMonoOrTheTwoSumsNeverTheOutOfPhaseMix)
{
    for (float width : {0.0f, 1.0f})
    {
        PreparedEffect<ModReverb> p;
        p.fx.setParameter(13, 1.0f);
        p.fx.setParameter(12, width);
        p.fx.setStreamInfo(&p.info);
        const Stereo ir = impulseResponse(p.fx, 24000);
        float diff = 0.0f, sumMax = 0.0f;
        for (std::size_t i = 0; i < ir.left.size(); ++i)
        {
            diff = std::max(diff, std::fabs(ir.left[i] - ir.right[i]));
            sumMax = std::max(sumMax, std::fabs(ir.left[i] + ir.right[i]));
        }
        if (width == 0.0f)
            EXPECT_EQ(diff, 0.0f);
        else
            EXPECT_GT(diff, 1e-4f);
        EXPECT_GT(sumMax, 1e-4f) << "not the out-of-phase a - b, b - a";
    }
}

TEST(ModReverb, RateChangePlacesShifterStateInsideTheNewBuffers)
{
    PreparedEffect<ModReverb> p(96000.0f);
    Stereo in(96000 / 2), out(96000 / 2);
    V3Test::Effects::fillSine(in, 300.0f, 96000.0f);
    renderBlocks(p.fx, in, out, 512);
    p.info.setSampleRate(22050.0f);
    p.fx.setStreamInfo(&p.info);
    for (const GrainPitchShifter* s : {&p.fx.getShifterA(), &p.fx.getShifterB()})
    {
        EXPECT_EQ(s->getBuffer().size(), 16537u);
        EXPECT_LT(s->getWritePosition(), 16537u);
        for (const auto& g : s->getGrains())
            EXPECT_LT(g.position, 16537.0f);
        EXPECT_EQ(s->getGrains().size(), 8u);
    }
    Stereo in2(22050), out2(22050);
    V3Test::Effects::fillSine(in2, 300.0f, 22050.0f);
    renderBlocks(p.fx, in2, out2, 512);
    EXPECT_TRUE(V3Test::Effects::allFinite(out2));
}

TEST(ModReverb, GrainStartsDrawFromTheRandomGenerator)
{
    Stereo in(24000), a(24000), b(24000);
    V3Test::Effects::fillBursts(in, 48000.0f);
    seedRandomForThisThread(1);
    PreparedEffect<ModReverb> first;
    first.fx.setParameter(7, 1.0f);
    renderBlocks(first.fx, in, a, 512);
    seedRandomForThisThread(2);
    PreparedEffect<ModReverb> second;
    second.fx.setParameter(7, 1.0f);
    renderBlocks(second.fx, in, b, 512);
    EXPECT_NE(a.left, b.left) << "two instances give different granular textures";
}
