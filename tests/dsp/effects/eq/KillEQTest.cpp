// KillEQ: the default band gain, exact kills, the crossover offset and its lower limit, and the
// band split summing to an all-pass.

#include "support/EqMeasure.h"

#include "dsp/effects/eq/KillEQ.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
KillEQ& kill(EffectRig& rig) { return static_cast<KillEQ&>(rig.fx()); }
} // namespace

TEST(KillEQ, DefaultBandGainIsJustAboveOne)
{
    EffectRig rig("KillEQ");
    const float expected = 0.4f * std::exp(4.60517f * 0.500100017f) * 0.25f;
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_FLOAT_EQ(kill(rig).gainTarget(b), expected);
        EXPECT_GT(kill(rig).gainTarget(b), 1.0f);
    }
    const MeasuredResponse r = measure(rig);
    // Far from both crossovers one band carries the signal at its gain.
    for (double hz : {30.0, 15000.0})
        EXPECT_NEAR(r.dbAt(hz), 20.0 * std::log10(expected), 0.02) << hz << " Hz";
}

TEST(KillEQ, KillIsExactZeroAndThruRestoresTheStoredGain)
{
    EffectRig rig("KillEQ");
    rig.fx().setParameter(KillEQ::low, 1.0f);
    EXPECT_EQ(kill(rig).gainTarget(0), 0.0f);
    rig.fx().setParameter(KillEQ::lowGain, 0.9f);
    EXPECT_EQ(kill(rig).gainTarget(0), 0.0f) << "moving the gain of a killed band keeps it at 0";
    Stereo in(512), out(512);
    fillSine(in, 100.0f, 48000.0f);
    for (int b = 0; b < 100; ++b)
        rig.render(in, out, 512);
    EXPECT_EQ(kill(rig).gainCurrent(0), 0.0f) << "the glide ends on exact 0";
    rig.fx().setParameter(KillEQ::low, 0.0f);
    EXPECT_FLOAT_EQ(kill(rig).gainTarget(0), 0.4f * std::exp(4.60517f * 0.500100017f) * 0.81f);

    // All three killed: silence.
    apply(rig, {{KillEQ::low, 1.0f}, {KillEQ::mid, 1.0f}, {KillEQ::high, 1.0f}});
    rig.render(in, out, 512);
    EXPECT_EQ(out.left[300], 0.0f);
}

TEST(KillEQ, FullNegativeOffsetHoldsTheLowCrossoverAtItsLimit)
{
    EffectRig rig("KillEQ", 44100.0f);
    apply(rig, {{KillEQ::lowFreq, 0.0f}, {KillEQ::freqOffset, 0.0f}});
    EXPECT_NEAR(kill(rig).lowCrossover() * 22050.0f, 50.0f / 256.0f, 1e-3f);
    HalfBandPair limit;
    limit.init();
    limit.setFrequency(8.82f / 22050.0f);
    EXPECT_DOUBLE_EQ(kill(rig).crossover(1).c, limit.c) << "the crossover runs at 8.82 Hz";
    // +100 % with HighFreq at its top: 256 x 8 kHz, limited to 0.9 of the Nyquist frequency.
    apply(rig, {{KillEQ::highFreq, 1.0f}, {KillEQ::freqOffset, 1.0f}});
    EXPECT_FLOAT_EQ(kill(rig).highCrossover(), 0.9f);
}

TEST(KillEQ, ACrossoverMoveOnARunningToneCrossfadesWithoutABurstAndSettlesAsSet)
{
    // A 0.3 tone at 220 Hz; a crossover row moved in one step between blocks. Retuned at once the
    // allpasses rang (to about 6 for Freq Offset 0.5 -> 0); crossfaded, the output stays near the
    // settled levels, and once the fade is over the crossovers run exactly as a fresh setting.
    struct Move
    {
        std::int64_t row;
        float from, to;
    };
    for (const Move m : {Move{KillEQ::freqOffset, 0.5f, 0.0f}, Move{KillEQ::freqOffset, 0.0f, 0.5f},
                         Move{KillEQ::lowFreq, 0.5f, 0.0f}, Move{KillEQ::lowFreq, 0.0f, 1.0f},
                         Move{KillEQ::highFreq, 0.5f, 0.0f}, Move{KillEQ::freqOffset, 1.0f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "row " << m.row << " " << m.from << " -> " << m.to);
        constexpr std::size_t seg = 48128;
        Stereo in(seg), before(seg), after(seg);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        EffectRig rig("KillEQ");
        apply(rig, {{m.row, m.from}});
        rig.render(in, before, 512);
        rig.fx().setParameter(m.row, m.to);
        Stereo next(seg);
        fillSine(next, 220.0f, 48000.0f, 0.3f, seg);
        rig.render(next, after, 512);
        const MovePeaks peaks = movePeaks(before, after, 12000);
        EXPECT_LT(peaks.swing, 1.3f * peaks.settled) << "settled " << peaks.settled;

        EffectRig fresh("KillEQ");
        apply(fresh, {{m.row, m.to}});
        for (int which : {0, 1})
        {
            EXPECT_EQ(kill(rig).crossover(which).c, kill(fresh).crossover(which).c);
            EXPECT_EQ(kill(rig).crossover(which).pathACoef1, kill(fresh).crossover(which).pathACoef1);
        }
    }
}

TEST(KillEQ, ACrossoverTurnedOverManyBlocksMovesWithoutJumps)
{
    // Freq Offset turned from 0.5 to 0 a step every 128-frame block over 0.27 s, on a 0.3 tone at
    // 220 Hz: each change waits for the crossfade under way, so no fade is cut short and no step
    // between frames exceeds what the tone itself moves (2 pi 220 / 48000 x 0.3 x the band gain).
    // The waiting change brings the fade's end within 10 ms, so the crossovers that run follow
    // the knob at most 6 blocks (16 ms) behind (whole 50 ms fades fell 20 blocks behind).
    EffectRig rig("KillEQ");
    constexpr int block = 128;
    const auto knob = [](int b) { return 0.5f - 0.005f * static_cast<float>(b - 199); };
    std::vector<double> tuned; // the low crossover's coefficients for the knob at blocks 200..299
    for (int b = 200; b < 300; ++b)
    {
        EffectRig probe("KillEQ");
        apply(probe, {{KillEQ::freqOffset, knob(b)}});
        tuned.push_back(kill(probe).crossover(1).c);
    }
    Stereo in(block), out(block);
    float previous = 0.0f, worstStep = 0.0f, peak = 0.0f;
    int worstLag = 0;
    for (int b = 0; b < 600; ++b)
    {
        fillSine(in, 220.0f, 48000.0f, 0.3f, static_cast<std::size_t>(b) * block);
        if (b >= 200 && b < 300)
            rig.fx().setParameter(KillEQ::freqOffset, knob(b));
        rig.render(in, out, block);
        if (b >= 210 && b < 300)
        {
            // The latest knob value tuned as the running set (below about 9 Hz the corner stops).
            int at = b - 200;
            while (at >= 0 && tuned[static_cast<std::size_t>(at)] != kill(rig).crossover(1).c)
                --at;
            ASSERT_GE(at, 0) << "block " << b;
            worstLag = std::max(worstLag, b - 200 - at);
        }
        for (int i = 0; i < block; ++i)
        {
            if (b >= 100)
                worstStep = std::max(worstStep, std::fabs(out.left[static_cast<std::size_t>(i)] - previous));
            previous = out.left[static_cast<std::size_t>(i)];
            peak = std::max(peak, std::fabs(previous));
        }
    }
    EXPECT_LE(worstLag, 6);
    EXPECT_LT(peak, 0.45f);
    EXPECT_LT(worstStep, 1.5f * 6.2831853f * 220.0f / 48000.0f * 0.3f * kill(rig).gainTarget(1));
    // The last change was taken once the fades before it had run: the crossovers run as set.
    EffectRig fresh("KillEQ");
    apply(fresh, {{KillEQ::freqOffset, 0.5f - 0.005f * 100.0f}});
    EXPECT_EQ(kill(rig).crossover(0).c, kill(fresh).crossover(0).c);
    EXPECT_EQ(kill(rig).crossover(1).c, kill(fresh).crossover(1).c);
}
