// Decimator: quantiser scale, hold length, LFO sync and its advance, the silent-block LFO step,
// the row-9 value type and the guards.

#include "dsp/core/J5Random.h"
#include "dsp/effects/distortion/Decimator.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
float syncItem(int index) { return static_cast<float>(index) / 15.0f; }
float waveItem(int index) { return static_cast<float>(index) / 6.0f; }
} // namespace

TEST(Decimator, BitDepthZeroScalesByAQuarterAndFullRateHoldsOneSample)
{
    EffectRig rig("Decimator", 44100.0f, 512);
    auto& fx = static_cast<Decimator&>(rig.fx());
    fx.setParameter(Decimator::bitDepth, 0.0f);
    fx.setParameter(Decimator::sampleRateRow, 1.0f);
    fx.setParameter(Decimator::lfoDepth, 0.5f);
    fx.setStreamInfo(&rig.info);
    Stereo in(2048), out(2048);
    fillSine(in, 220.0f, 44100.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(fx.getQuantiserInverse(), 0.25f);
    EXPECT_EQ(fx.getHoldLength(), 1.0f);
    EXPECT_TRUE(allFinite(out));
}

TEST(Decimator, SyncedRateFollowsTheListAndTheRowTypeFollowsTheSyncFlag)
{
    EffectRig rig("Decimator");
    auto& fx = static_cast<Decimator&>(rig.fx());
    EXPECT_EQ(fx.getParameterInfo(Decimator::lfoRate)->type, &lfoRateType);
    fx.setParameter(Decimator::lfoSync, 1.0f);
    fx.setParameter(Decimator::lfoRate, syncItem(1)); // "6/4"
    EXPECT_EQ(fx.getParameterInfo(Decimator::lfoRate)->type, &syncListType);
    EXPECT_TRUE(fx.isTempoSyncable(Decimator::lfoRate));
    EXPECT_FALSE(fx.isTempoSyncable(Decimator::lfoWave));
    const float expected = static_cast<float>(rig.info.beatsPerSample) / 6.0f * static_cast<float>(fx.getControlPeriod());
    EXPECT_NEAR(fx.getLfoIncrement(), expected, 1e-9f);
}

// The rig advances the song position as a playing host does, so a synced LFO moves across blocks.
TEST(Decimator, SyncedLfoAdvancesAcrossBlocks)
{
    EffectRig rig("Decimator");
    auto& fx = static_cast<Decimator&>(rig.fx());
    fx.setParameter(Decimator::lfoSync, 1.0f);
    fx.setParameter(Decimator::lfoRate, syncItem(15)); // 4 cycles per beat
    Stereo in(512), out(512);
    fillSine(in, 220.0f, 48000.0f);
    std::vector<float> phases;
    for (int b = 0; b < 6; ++b)
    {
        rig.render(in, out, 512);
        phases.push_back(fx.getLfoPhase());
    }
    for (std::size_t i = 1; i < phases.size(); ++i)
        EXPECT_NE(phases[i], phases[i - 1]) << "block " << i;
}

TEST(Decimator, RandomWaveIsNotRephasedBySync)
{
    EffectRig rig("Decimator");
    auto& fx = static_cast<Decimator&>(rig.fx());
    fx.setParameter(Decimator::lfoSync, 1.0f);
    fx.setParameter(Decimator::lfoWave, waveItem(6));
    fx.setParameter(Decimator::lfoRate, syncItem(9)); // 1 cycle per beat
    rig.info.songPosition = 0.3; // a sync step would set the phase to 0.3
    Stereo in(1), out(1);
    std::uint64_t flags = 0;
    fx.process(in.channels(), out.channels(), 1, &flags, 0);
    EXPECT_NEAR(fx.getLfoPhase(), fx.getLfoIncrement(), 1e-7f) << "re-phased";
}

TEST(Decimator, SilentBlocksAdvanceAFreeLfoAsRenderedBlocksDo)
{
    // A silent block skips the rendering but its frames still count on the control grid, so
    // the LFO stands where a rendered block would have left it, in calls of any size.
    for (std::int64_t block : {512, 37, 1})
    {
        SCOPED_TRACE(block);
        EffectRig skipped("Decimator", 48000.0f, 512), rendered("Decimator", 48000.0f, 512);
        Stereo silent(block), out(block);
        for (std::int64_t done = 0; done < 1024; done += block)
        {
            skipped.processOnce(silent, out, block, true);
            rendered.processOnce(silent, out, block, false);
        }
        auto& a = static_cast<Decimator&>(skipped.fx());
        auto& b = static_cast<Decimator&>(rendered.fx());
        EXPECT_NEAR(a.getLfoPhase(), b.getLfoPhase(), 1e-6f);
    }
}

TEST(Decimator, ControlIntervalIsAtLeastOneFrameAtLowRates)
{
    EffectRig rig("Decimator", 1000.0f, 256);
    auto& fx = static_cast<Decimator&>(rig.fx());
    EXPECT_EQ(fx.getControlPeriod(), 1);
    Stereo in(1000), out(1000);
    fillSine(in, 50.0f, 1000.0f);
    rig.render(in, out, 256);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(fx.getLfoPhase(), 0.0f) << "no control tick ran";
}

TEST(Decimator, QuantiserTakesAnyArgument)
{
    // NaN reads as 0 and a huge value keeps its sign (an unguarded conversion gives INT_MIN).
    EXPECT_EQ(Decimator::quantise(std::numeric_limits<float>::quiet_NaN(), 8.0f, 100.25f, 0.125f), Decimator::quantise(0.0f, 8.0f, 100.25f, 0.125f));
    EXPECT_GT(Decimator::quantise(1e30f, 8.0f, 100.25f, 0.125f), 0.0f);
    EXPECT_NEAR(Decimator::quantise(0.5f, 8.0f, 100.25f, 0.125f), (std::trunc(4.0f + 100.25f) - 100.25f) * 0.125f, 1e-6f);
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1e30f, -1e30f})
    {
        const float q = Decimator::quantise(v, 8388608.0f, 100.25f, 1.0f / 8388608.0f);
        EXPECT_TRUE(std::isfinite(q)) << v;
    }
}

TEST(Decimator, StepTableIsASymmetricLowPassStep)
{
    const auto& t = Decimator::stepTable();
    EXPECT_EQ(t[Decimator::stepTableSize], 0.0f);
    EXPECT_NEAR(t[400], t[624], 1e-6f);
    for (int phase : {1, 17, 32, 64})
    {
        float sum = 0.0f;
        for (int k = 0; k < 16; ++k)
            sum += t[static_cast<std::size_t>(std::min(phase + 64 * k, Decimator::stepTableSize))];
        EXPECT_NEAR(sum, 0.975f, 0.02f) << phase;
    }
}

TEST(Decimator, MovingTheClipOnARunningToneGivesNoSwell)
{
    // The clip gain and its compensation move together, so while Clip glides from one end to the
    // other the output stays within twice the louder settled level.
    for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 0.5f}})
    {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        seedRandomForThisThread(4);
        EffectRig rig("Decimator");
        rig.fx().setParameter(Decimator::clip, from);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(48000), before(48000), after(48000);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        rig.render(in, before, 512);
        rig.fx().setParameter(Decimator::clip, to);
        rig.render(in, after, 512);
        const MovePeaks peaks = movePeaks(before, after);
        EXPECT_LT(peaks.swing, 2.0f * peaks.settled) << "settled peak " << peaks.settled;
    }
}
