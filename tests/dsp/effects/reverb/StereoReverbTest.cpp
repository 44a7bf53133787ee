#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/StereoReverb.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(StereoReverb, WidthLawAndCurveConstants)
{
    struct Case
    {
        float n, a, b;
        const char* what;
    } cases[] = {{0.0f, 0.5082f, 0.4918f, "-100 %: near mono"},
                 {0.5f, 0.8716f, 0.0013f, "0 %"},
                 {1.0f, 1.191196f, -0.595598f, "+100 %"}};
    for (const Case& c : cases)
    {
        const StereoReverb::Width w = StereoReverb::widthLaw(c.n);
        EXPECT_NEAR(w.a, c.a, 2e-4f) << c.what;
        EXPECT_NEAR(w.b, c.b, 2e-4f) << c.what;
    }
    PreparedEffect<StereoReverb> p;
    p.fx.setParameter(17, 1.0f);
    EXPECT_NEAR(p.fx.getOutputWidth().a, 1.191196f, 1e-5f);
    EXPECT_NEAR(p.fx.getOutputWidth().b, -0.595598f, 1e-5f);
}

TEST(StereoReverb, MixGainsFollowTheCurve)
{
    struct Case
    {
        float mix, dry, wet;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.70625f, 0.70625f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases)
    {
        PreparedEffect<StereoReverb> p;
        p.fx.setParameter(8, c.mix);
        p.fx.setStreamInfo(&p.info); // gains jump to their targets
        EXPECT_NEAR(p.fx.getDryGain(), c.dry, 1e-6f) << c.mix;
        EXPECT_NEAR(p.fx.getWetGain(), c.wet, 1e-6f) << c.mix;
    }
    // Mix 0 passes the input exactly.
    PreparedEffect<StereoReverb> p;
    p.fx.setParameter(8, 0.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(4096), out(4096);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    renderBlocks(p.fx, in, out, 512);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(StereoReverb, TimeTextAndParse)
{
    const auto* type = StereoReverb(nullptr, nullptr).getParameterInfo(4)->type;
    char text[32];
    type->getValueText(text, sizeof text, 0.995f);
    EXPECT_STREQ(text, "+inf");
    type->getValueText(text, sizeof text, 0.5f);
    EXPECT_STREQ(text, "1.9");
    EXPECT_NEAR(type->textToNormalised("2", 0.3f), 0.5167f, 1e-4f);
    EXPECT_EQ(type->textToNormalised("0.1", 0.3f), 0.0f);
    EXPECT_EQ(type->textToNormalised("500", 0.3f), 1.0f);
    EXPECT_EQ(type->textToNormalised("long", 0.3f), 0.3f);
}

TEST(StereoReverb, NoReverbWithTailMixZeroAndReflectionsOff)
{
    PreparedEffect<StereoReverb> p;
    p.fx.setParameter(2, 0.0f); // ER/Tail Mix 0: tail gain g(1) = 0
    p.fx.setParameter(8, 1.0f);
    p.fx.setStreamInfo(&p.info);
    const Stereo ir = impulseResponse(p.fx, 24000);
    EXPECT_LT(peak(ir.left), 1e-9f);
    EXPECT_LT(peak(ir.right), 1e-9f);
}

TEST(StereoReverb, LowCutGlidesOnePercentPerMillisecond)
{
    PreparedEffect<StereoReverb> p;
    EXPECT_EQ(p.fx.getLowCutTarget(), 0.0f); // below 0.001 is off
    p.fx.setParameter(0, 1.0f);               // 1000 Hz
    EXPECT_NEAR(p.fx.getLowCutTarget(), 1000.0f / 48000.0f, 1e-6f);
    EXPECT_EQ(p.fx.getLowCutCurrent(), 0.0f);
    Stereo in(48), out(48);
    renderBlocks(p.fx, in, out, 48); // exactly one millisecond: one retune
    EXPECT_NEAR(p.fx.getLowCutCurrent(), 0.01f * 1000.0f / 48000.0f, 1e-8f);
}

TEST(StereoReverb, LongCallIsSilentAndLeavesTheStateAlone)
{
    PreparedEffect<StereoReverb> a(48000.0f, 256), b(48000.0f, 256);
    Stereo in(256), out(256);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    renderBlocks(a.fx, in, out, 256);
    renderBlocks(b.fx, in, out, 256);
    // a gets one call longer than its capacity: both outputs silent, nothing else moves.
    Stereo longIn(1024), longOut(1024, 5.0f);
    V3Test::Effects::fillSine(longIn, 440.0f, 48000.0f);
    std::uint64_t flags = 0;
    a.fx.process(longIn.channels(), longOut.channels(), 1024, &flags, 0);
    EXPECT_EQ(peak(longOut.left), 0.0f);
    EXPECT_EQ(peak(longOut.right), 0.0f);
    Stereo ra(2048), rb(2048), probe(2048);
    V3Test::Effects::fillSine(probe, 300.0f, 48000.0f);
    renderBlocks(a.fx, probe, ra, 256);
    renderBlocks(b.fx, probe, rb, 256);
    EXPECT_EQ(ra.left, rb.left);
    EXPECT_EQ(ra.right, rb.right);
    // A larger stream block size grows the capacity, and the same call then renders.
    a.info.blockSize = 1024;
    a.fx.setStreamInfo(&a.info);
    EXPECT_EQ(a.fx.getCapacity(), 1024);
    a.fx.process(longIn.channels(), longOut.channels(), 1024, &flags, 0);
    EXPECT_GT(peak(longOut.left), 0.01f);
}

TEST(StereoReverb, KeyedData)
{
    PreparedEffect<StereoReverb> p;
    // 19: the next process starts from a cleared reverb.
    p.fx.setParameter(8, 1.0f);
    p.fx.setStreamInfo(&p.info);
    impulseResponse(p.fx, 4800);
    EXPECT_TRUE(p.fx.setData(StereoReverb::clearKey, nullptr, 0));
    Stereo silent(9600), after(9600);
    renderBlocks(p.fx, silent, after, 512);
    EXPECT_LT(peak(after.left), 1e-6f); // only the input low cut's settling remains

    // 'PTCC': this instance's Mix default becomes 100 %, another instance keeps 50 %.
    StereoReverb other(nullptr, nullptr);
    EXPECT_TRUE(p.fx.setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_EQ(p.fx.getParameter(8), 1.0f);
    EXPECT_EQ(p.fx.getParameterInfo(8)->defaultValue, 1.0f);
    EXPECT_EQ(other.getParameterInfo(8)->defaultValue, 0.5f);
    EXPECT_STREQ(p.fx.getParameterInfo(8)->id, "Mix");

    // 'J5zz': caps the tank, keeps the stored values; a set brings the value back.
    p.fx.setParameter(4, 0.9f);
    p.fx.setParameter(15, 0.8f);
    p.fx.setParameter(5, 0.3f);
    EXPECT_TRUE(p.fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(p.fx.getTank().time, 0.7f);
    EXPECT_FLOAT_EQ(p.fx.getTank().timeLow, 0.5f);
    EXPECT_FLOAT_EQ(p.fx.getTank().timeHigh, 0.3f); // not above 0.5: untouched
    EXPECT_FLOAT_EQ(p.fx.getParameter(4), 0.9f);
    p.fx.setParameter(4, 0.9f);
    EXPECT_FLOAT_EQ(p.fx.getTank().time, 0.9f);
    p.fx.setStreamInfo(&p.info);
    EXPECT_FLOAT_EQ(p.fx.getTank().timeLow, 0.8f);

    EXPECT_FALSE(p.fx.setData(fourCC("gain"), nullptr, 0));
}

TEST(StereoReverb, RoomSizeChangeFadesAndKeepsRenderingPastTheTail)
{
    PreparedEffect<StereoReverb> p;
    Stereo silent(512), out(512);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    p.fx.setParameter(3, 0.3f); // deferred: the tank fades to apply it
    flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent) << "a pending change is rendered through";
    for (int b = 0; b < 40; ++b)
    {
        flags = xvProcessFlags::inputSilent;
        p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    }
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "silent again once the change is applied";
    EXPECT_FLOAT_EQ(p.fx.getTank().size, 0.3f);
}

TEST(StereoReverb, DecayGrowsWithTimeAndReflectionsAddEarlyEnergy)
{
    double previous = 0.0;
    for (float t : {0.2f, 0.5f, 0.8f})
    {
        PreparedEffect<StereoReverb> p;
        p.fx.setParameter(4, t);
        p.fx.setParameter(8, 1.0f);
        p.fx.setStreamInfo(&p.info);
        const Stereo ir = impulseResponse(p.fx, 48000 * 4);
        const double rt = decayTime(ir.left, 48000.0);
        EXPECT_GT(rt, previous) << "time " << t;
        previous = rt;
    }
    PreparedEffect<StereoReverb> off, on;
    for (PreparedEffect<StereoReverb>* p : {&off, &on})
        p->fx.setParameter(8, 1.0f);
    on.fx.setParameter(10, 11.0f / 15.0f); // "Concert Hall"
    off.fx.setStreamInfo(&off.info);
    on.fx.setStreamInfo(&on.info);
    const Stereo a = impulseResponse(off.fx, 9600), b = impulseResponse(on.fx, 9600);
    EXPECT_NE(a.left, b.left);
}
