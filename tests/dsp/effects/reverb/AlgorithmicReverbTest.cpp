#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/AlgorithmicReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

namespace
{
float meter(J5Effect& fx, const char (&key)[5])
{
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(fx.getData(fourCC(key), &size));
    return v && size == 4 ? *v : -1.0f;
}
} // namespace

TEST(AlgorithmicReverb, RowsDecayAndMixLaws)
{
    PreparedEffect<AlgorithmicReverb> p;
    EXPECT_EQ(p.fx.getCount(0), 39);
    EXPECT_EQ(p.fx.getCount(1), 51);
    EXPECT_STREQ(p.fx.getParameterInfo(35)->label, "EQ Hig hCut");
    EXPECT_STREQ(p.fx.getParameterInfo(50)->id, "AP_Level4");
    struct Case
    {
        float v, decay;
    } decays[] = {{0.0f, 0.0f}, {0.3f, 0.42f}, {0.5f, 0.7f}, {1.0f, 1.0f}};
    for (const Case& c : decays)
    {
        p.fx.setParameter(11, c.v);
        EXPECT_NEAR(p.fx.getDecay(), c.decay, 1e-6f) << c.v;
    }
    p.fx.setParameter(22, 0.5f);
    p.fx.setStreamInfo(&p.info);
    EXPECT_FLOAT_EQ(p.fx.getDry(), 0.75f);
    EXPECT_FLOAT_EQ(p.fx.getWet(), 0.75f);
    // "Room Size" writes the units' rows: "XXXS" unit 1 is 38.7 m.
    p.fx.setParameter(10, 0.0f);
    EXPECT_NEAR(p.fx.getParameterInfo(39)->type->normalisedToValue(p.fx.getParameter(39)), 38.7f, 1e-3f);
}

TEST(AlgorithmicReverb, ReflectionsOffPassTheFeedAndMixZeroPassesTheInput)
{
    // ER/Tail Mix 0 (early reflections only) with ER Type "Off": the wet signal is the ER feed,
    // here the pre-delayed input at 0 ms, so the output equals the input.
    PreparedEffect<AlgorithmicReverb> p;
    p.fx.setParameter(5, 0.0f);
    p.fx.setParameter(20, 0.0f);
    p.fx.setParameter(22, 1.0f);
    p.fx.setStreamInfo(&p.info);
    Stereo in(9600), out(9600);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    in.right[100] = 0.9f;
    renderBlocks(p.fx, in, out, 512);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-5f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-5f) << i;
    }

    PreparedEffect<AlgorithmicReverb> dry;
    dry.fx.setParameter(22, 0.0f);
    dry.fx.setStreamInfo(&dry.info);
    Stereo out2(9600);
    renderBlocks(dry.fx, in, out2, 512);
    EXPECT_EQ(out2.left, in.left);
}

TEST(AlgorithmicReverb, LateDampingOpensTowardFlatAbove20kHz)
{
    struct Case
    {
        float hz;
        bool flat;
    } cases[] = {{30000.0f, true}, {25000.0f, false}, {5000.0f, false}};
    for (const Case& c : cases)
    {
        PreparedEffect<AlgorithmicReverb> p;
        p.fx.setParameter(16, std::sqrt((c.hz - 500.0f) / 29500.0f));
        const float high = p.fx.getLateDamping().magnitudeAt(0.45f);
        if (c.flat)
            EXPECT_NEAR(high, 1.0f, 1e-4f) << c.hz;
        else
            EXPECT_LT(high, 0.95f) << c.hz;
        EXPECT_NEAR(p.fx.getLateDamping().magnitudeAt(0.001f), 1.0f, 1e-2f) << c.hz;
    }
}

TEST(AlgorithmicReverb, NormalisationIsRecomputedByIdleOnly)
{
    PreparedEffect<AlgorithmicReverb> p;
    const float before = p.fx.getNormalisation();
    EXPECT_FALSE(p.fx.isDampingChanged());
    p.fx.setParameter(16, 0.3f); // late damping down to 3 kHz
    EXPECT_TRUE(p.fx.isDampingChanged());
    Stereo in(4800), out(4800);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    renderBlocks(p.fx, in, out, 512);
    EXPECT_EQ(p.fx.getNormalisation(), before) << "process never runs the sweep";
    p.fx.idle();
    EXPECT_FALSE(p.fx.isDampingChanged());
    EXPECT_NE(p.fx.getNormalisation(), before);
    EXPECT_TRUE(std::isfinite(p.fx.getNormalisation()));
}

TEST(AlgorithmicReverb, SwitchesCrossfadeOver20Milliseconds)
{
    for (std::int64_t row : {23, 36})
    {
        PreparedEffect<AlgorithmicReverb> p;
        const EffectSwitch& sw = row == 23 ? p.fx.getEqSwitch() : p.fx.getCompressorSwitch();
        EXPECT_FALSE(sw.currentOn);
        p.fx.setParameter(row, 1.0f);
        Stereo in(480), out(480);
        V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
        renderBlocks(p.fx, in, out, 480); // 10 ms
        EXPECT_NEAR(sw.position, 0.5f, 0.01f) << row;
        EXPECT_FALSE(sw.currentOn);
        renderBlocks(p.fx, in, out, 480);
        Stereo few(16), fewOut(16);
        renderBlocks(p.fx, few, fewOut, 16);
        EXPECT_TRUE(sw.currentOn) << row;
        EXPECT_EQ(sw.position, 1.0f);
    }
}

TEST(AlgorithmicReverb, SyncedPreDelayFollowsTheSanitisedTempo)
{
    struct Case
    {
        double bpm;
        float division; ///< normalised list value
        std::int32_t expected; ///< -1: limited to the line
    } cases[] = {{120.0, 1.0f, 24000}, {30.0, 1.0f, -1}, {120.0, 0.0f, 0}, {0.0, 1.0f, 24000}, {-5.0, 0.7f, 12000}};
    for (const Case& c : cases)
    {
        PreparedEffect<AlgorithmicReverb> p;
        p.info.setTempo(c.bpm);
        p.info.tempo = c.bpm; // what a host may leave there, 0 or negative included
        p.fx.setParameter(1, 1.0f);
        p.fx.setParameter(0, c.division);
        const std::int32_t expected = c.expected < 0 ? p.fx.getPreDelayLineLength() - 1 : c.expected;
        EXPECT_EQ(p.fx.getPreDelayTarget(), expected) << c.bpm;
        EXPECT_TRUE(p.fx.isTempoSyncable(0));
        EXPECT_FALSE(p.fx.isTempoSyncable(1));
    }
    PreparedEffect<AlgorithmicReverb> p;
    EXPECT_EQ(p.fx.getPreDelayLineLength(), static_cast<std::int32_t>(48000.0f * 1.01f));
    p.fx.setParameter(1, 1.0f);
    p.fx.setParameter(0, 1.0f);
    p.info.setTempo(240.0);
    p.fx.tempoChanged(0x20, 0.0);
    EXPECT_EQ(p.fx.getPreDelayTarget(), 12000);
    char text[32];
    p.fx.getParameterInfo(0)->type->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "1/4");
    p.fx.setParameter(1, 0.0f);
    p.fx.getParameterInfo(0)->type->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "250");
}

TEST(AlgorithmicReverb, CurveReadinessAndMeters)
{
    PreparedEffect<AlgorithmicReverb> p;
    EXPECT_TRUE(p.fx.isDataReady(fourCC("eqcv")));
    std::int64_t size = 0;
    EXPECT_NE(p.fx.getData(fourCC("eqcv"), &size), nullptr);
    EXPECT_GT(size, 0);
    EXPECT_FALSE(p.fx.isDataReady(fourCC("eqcv")));
    (void)p.fx.getData(fourCC("eqcv"), &size);
    EXPECT_FALSE(p.fx.isDataReady(fourCC("eqcv")));
    p.fx.setParameter(26, 0.8f);
    EXPECT_TRUE(p.fx.isDataReady(fourCC("eqcv")));
    EXPECT_TRUE(p.fx.isDataReady(fourCC("imtl")));

    Stereo in(512, 0.5f), out(512);
    renderBlocks(p.fx, in, out, 512);
    EXPECT_NEAR(meter(p.fx, "imtl"), 1.0f + 20.0f * std::log10(0.5f) * 0.01f, 1e-4f);
    EXPECT_GT(meter(p.fx, "omtr"), 0.0f);
    size = 7;
    EXPECT_EQ(p.fx.getData(fourCC("zzzz"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_NE(p.fx.getData(fourCC("rmet"), &size), nullptr);
}

TEST(AlgorithmicReverb, DecayGrowsWithTheDecayRow)
{
    double previous = 0.0;
    for (float d : {0.2f, 0.45f, 0.7f})
    {
        PreparedEffect<AlgorithmicReverb> p;
        p.fx.setParameter(11, d);
        p.fx.setParameter(22, 1.0f);
        p.fx.setStreamInfo(&p.info);
        const Stereo ir = impulseResponse(p.fx, 48000 * 4);
        const double rt = decayTime(ir.left, 48000.0);
        EXPECT_GT(rt, previous) << d;
        previous = rt;
    }
}

TEST(AlgorithmicReverb, CallLongerThanTheBlockIsRenderedInBlocks)
{
    // Block buffers hold one block: a longer call must be split, not overrun them.
    PreparedEffect<AlgorithmicReverb> whole(48000.0f, 256), blocks(48000.0f, 256);
    for (auto* p : {&whole, &blocks})
    {
        p->fx.setParameter(22, 0.8f);
        p->fx.setParameter(23, 1.0f);
        p->fx.setStreamInfo(&p->info);
    }
    Stereo in(1024), a(1024), b(1024);
    V3Test::Effects::fillBursts(in, 48000.0f);
    std::uint64_t flags = 0;
    whole.fx.process(in.channels(), a.channels(), 1024, &flags, 0);
    renderBlocks(blocks.fx, in, b, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(peak(a.left), 0.01f);
}

TEST(AlgorithmicReverb, ErScaleStretchesTheReflectionsBeyondTheirStoredTimes)
{
    std::size_t ends[2] = {};
    const float scales[2] = {0.1111f, 1.0f}; // 0 % and 400 %: tap times x 1 and x 4.96
    for (int k = 0; k < 2; ++k)
    {
        PreparedEffect<AlgorithmicReverb> p;
        p.fx.setParameter(20, 0.0f); // reflections only
        p.fx.setParameter(22, 1.0f);
        p.fx.setParameter(6, scales[k]);
        p.fx.setStreamInfo(&p.info);
        const Stereo ir = impulseResponse(p.fx, 96000);
        ends[k] = lastAbove(ir, 1e-4f);
    }
    EXPECT_GT(ends[0], 0u);
    EXPECT_GT(ends[1], 3 * ends[0]) << ends[0] << " then " << ends[1];
}

// "Mod On" runs the feedback through the two vibratos: the tail of an impulse departs from the
// unmodulated one, more with a deeper modulation, and stays finite.
TEST(AlgorithmicReverb, ModulationMovesTheTail)
{
    const auto tail = [](float on, float depth) {
        PreparedEffect<AlgorithmicReverb> p;
        p.fx.setParameter(17, on);
        p.fx.setParameter(18, depth);
        p.fx.setStreamInfo(&p.info);
        Stereo in(48000), out(48000);
        in.left[0] = in.right[0] = 1.0f;
        renderBlocks(p.fx, in, out, 512);
        return out;
    };
    const Stereo plain = tail(0.0f, 0.5f), light = tail(1.0f, 0.1f), deep = tail(1.0f, 1.0f);
    const auto distance = [&](const Stereo& a) {
        double d = 0.0;
        for (std::size_t i = 0; i < a.left.size(); ++i)
        {
            EXPECT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i])) << i;
            d += std::abs(a.left[i] - plain.left[i]) + std::abs(a.right[i] - plain.right[i]);
        }
        return d;
    };
    const double lightDistance = distance(light), deepDistance = distance(deep);
    EXPECT_GT(lightDistance, 0.0) << "the vibratos modulate the feedback";
    EXPECT_GT(deepDistance, lightDistance);
}
