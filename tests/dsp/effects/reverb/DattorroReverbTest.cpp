#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/DattorroReverb.h"
#include "dsp/effects/reverb/DattorroReverbSimplified.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(DattorroReverb, LineLengthsTapsAndBuffersAt44100)
{
    PreparedEffect<DattorroReverb> p(44100.0f);
    const DattorroPlate& plate = p.fx.getPlate();
    const std::int32_t expected[] = {210, 158, 561, 410, 995, 6598, 2667, 5512, 1345, 6248, 3935, 4686};
    const std::int32_t actual[] = {plate.inputAllpass[0].n, plate.inputAllpass[1].n, plate.inputAllpass[2].n, plate.inputAllpass[3].n,
                                   plate.left.allpassA.n,   plate.left.delay1.n,     plate.left.allpassB.n,   plate.left.delay2.n,
                                   plate.right.allpassA.n,  plate.right.delay1.n,    plate.right.allpassB.n,  plate.right.delay2.n};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "line " << i;
    EXPECT_EQ(plate.preDelayLine.n, 11025);
    EXPECT_EQ(p.fx.getShifter().buffer.size(), 33075u);
    EXPECT_EQ(p.fx.getShifter().heads[1], 33075u / 4);
    EXPECT_EQ(plate.taps[0], DattorroPlate::scaled(266.0f, 44100.0f));
}

TEST(DattorroReverb, DecayDiffusionAndPreDelayLaws)
{
    EXPECT_FLOAT_EQ(DattorroPlate::decayGain(0.0f), 0.1f);
    EXPECT_NEAR(DattorroPlate::decayGain(0.75f), 0.943f, 1e-3f);
    EXPECT_FLOAT_EQ(DattorroPlate::decayGain(1.0f), 0.999f);

    PreparedEffect<DattorroReverb> p(44100.0f);
    p.fx.setParameter(3, 0.0f);
    EXPECT_FLOAT_EQ(p.fx.getPlate().inputDiffusionA, 0.66f);
    EXPECT_FLOAT_EQ(p.fx.getPlate().decayDiffusionB, 0.521f);
    p.fx.setParameter(0, 0.0f);
    EXPECT_EQ(p.fx.getPlate().preDelay, 1) << "the sample just written: no delay";
    p.fx.setParameter(0, 1.0f);
    EXPECT_EQ(p.fx.getPlate().preDelay, 11025) << "N0 - 1 samples behind the newest";
}

TEST(DattorroReverb, StereoWidthCrossMixesTheTapSums)
{
    struct Case
    {
        float width;
        const char* what;
    } cases[] = {{0.0f, "a + b on both"}, {0.5f, "a and b"}, {1.0f, "a - b and b - a"}};
    for (const Case& c : cases)
    {
        PreparedEffect<DattorroReverb> p;
        p.fx.setParameter(13, 1.0f);
        p.fx.setParameter(7, 0.0f);
        p.fx.setParameter(12, c.width);
        p.fx.setStreamInfo(&p.info);
        Stereo in(24000), out(24000);
        in.left[0] = 1.0f; // left only: the plate sums to mono anyway
        renderBlocks(p.fx, in, out, 512);
        ASSERT_GT(peak(out.left), 1e-3f) << c.what;
        float sameDiff = 0.0f, oppositeDiff = 0.0f;
        for (std::size_t i = 1; i < out.left.size(); ++i)
        {
            sameDiff = std::max(sameDiff, std::fabs(out.left[i] - out.right[i]));
            oppositeDiff = std::max(oppositeDiff, std::fabs(out.left[i] + out.right[i]));
        }
        if (c.width == 0.0f)
            EXPECT_LT(sameDiff, 1e-6f) << c.what;
        else if (c.width == 1.0f)
            EXPECT_LT(oppositeDiff, 1e-6f) << c.what;
        else
            EXPECT_TRUE(sameDiff > 1e-3f && oppositeDiff > 1e-3f) << c.what;
    }
}

TEST(DattorroReverb, GainKeyMatchesTheSimplifiedPlate)
{
    PreparedEffect<DattorroReverb> full;
    PreparedEffect<DattorroReverbSimplified> simple;
    EXPECT_FALSE(simple.fx.setData(fourCC("gain"), nullptr, 0));
    EXPECT_FALSE(full.fx.setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_EQ(full.fx.getWetGain(), 1.0f);
    EXPECT_TRUE(full.fx.setData(fourCC("gain"), nullptr, 0));
    EXPECT_EQ(full.fx.getWetGain(), 0.25f);
    // Octaves 0: the shifter keeps running but adds nothing, so both render the same plate.
    full.fx.setParameter(7, 0.0f);
    for (auto* fx : {static_cast<J5Effect*>(&full.fx), static_cast<J5Effect*>(&simple.fx)})
    {
        fx->setParameter(fx == &full.fx ? 13 : 10, 1.0f);
        fx->setParameter(fx == &full.fx ? 11 : 8, 0.4f);
        fx->setParameter(fx == &full.fx ? 10 : 7, 0.3f);
    }
    Stereo in(24000), a(24000), b(24000);
    V3Test::Effects::fillBursts(in, 48000.0f);
    renderBlocks(full.fx, in, a, 512);
    renderBlocks(simple.fx, in, b, 512);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(peak(full.fx.getShifter().buffer), 0.0f) << "the shifter's buffer keeps filling";
    // The key holds for good: a reset does not bring the gain back.
    full.fx.setStreamInfo(&full.info);
    EXPECT_EQ(full.fx.getWetGain(), 0.25f);
}

TEST(DattorroReverb, OctaveShifterDoublesTheFrequency)
{
    OctaveShifter shifter;
    shifter.prepare(48000.0f);
    const std::size_t n = 48000;
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = shifter.shift(std::sin(6.2831853f * 200.0f * static_cast<float>(i) / 48000.0f), 0.0f);
    // Count rising zero crossings over the second half second, after the buffer has filled.
    int crossings = 0;
    for (std::size_t i = n / 2 + 1; i < n; ++i)
        crossings += (y[i - 1] < 0.0f && y[i] >= 0.0f) ? 1 : 0;
    EXPECT_NEAR(crossings, 200, 8) << "400 Hz over half a second";
}

TEST(DattorroReverb, RampKeepsRenderingAfterTheTailAndModulationHoldsTheDelay)
{
    PreparedEffect<DattorroReverbSimplified> p;
    Stereo silent(512), out(512);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    p.fx.setParameter(10, 0.9f); // a mix ramp
    flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent) << "rendered while the ramp runs";
    for (int b = 0; b < 200 && !(flags & xvProcessFlags::outputSilent); ++b)
    {
        flags = xvProcessFlags::inputSilent;
        p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    }
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "silent once the ramp has settled";
    EXPECT_FLOAT_EQ(p.fx.getPlate().mixCurrent, 0.9f);
    // Modulation Amount 0 holds each tank allpass at N - 1.
    EXPECT_FLOAT_EQ(p.fx.getPlate().left.delayA, static_cast<float>(p.fx.getPlate().left.allpassA.n - 1));
}

TEST(DattorroReverb, DecayGrowsWithTheDecayRow)
{
    for (bool simplified : {false, true})
    {
        double previous = 0.0;
        for (float d : {0.3f, 0.6f, 0.85f})
        {
            std::unique_ptr<J5Effect> fx;
            if (simplified)
                fx = std::make_unique<DattorroReverbSimplified>(nullptr, nullptr);
            else
                fx = std::make_unique<DattorroReverb>(nullptr, nullptr);
            xvStreamInfo info = streamInfo();
            fx->setStreamInfo(&info);
            fx->setParameter(4, d);
            fx->setParameter(simplified ? 10 : 13, 1.0f);
            fx->setStreamInfo(&info);
            const Stereo ir = impulseResponse(*fx, 48000 * 4);
            const double rt = decayTime(ir.left, 48000.0);
            EXPECT_GT(rt, previous) << (simplified ? "simplified " : "") << d;
            previous = rt;
        }
    }
}
