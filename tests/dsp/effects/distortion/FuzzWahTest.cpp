// FuzzWah: the "PTCC" switch, the drive law, both stages off, the transport-locked LFO, and the
// resonance of the wah at its defaults.

#include "dsp/effects/distortion/FuzzWah.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(FuzzWah, PtccSwitchesToTheEnvelopeAndRow16BecomesPercent)
{
    EffectRig rig("FuzzWah");
    auto& fx = static_cast<FuzzWah&>(rig.fx());
    EXPECT_EQ(fx.getParameterInfo(FuzzWah::modRate)->type, &syncListType);
    EXPECT_FALSE(fx.setData(fourCC("ABCD"), nullptr, 0));
    EXPECT_TRUE(fx.setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_TRUE(fx.isEnvelopeMode());
    EXPECT_EQ(fx.getParameter(FuzzWah::modMode), 1.0f);
    const xvParameterInfo* row = fx.getParameterInfo(FuzzWah::modRate);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type->getKind(), xvParameterType::kindPercent);
    EXPECT_TRUE(fx.isTempoSyncable(FuzzWah::modRate));
}

TEST(FuzzWah, DriveZeroGivesMinusHalf)
{
    FuzzWah fx(nullptr, nullptr);
    fx.setParameter(FuzzWah::drive, 0.0f);
    EXPECT_FLOAT_EQ(fx.getDriveTarget(), -0.5f);
    fx.setParameter(FuzzWah::drive, 1.0f);
    EXPECT_NEAR(fx.getDriveTarget(), std::exp(4.6f) - 1.5f, 1e-3f);
}

TEST(FuzzWah, BothStagesOffPassTheInputOnceTheMixesFade)
{
    EffectRig rig("FuzzWah");
    auto& fx = rig.fx();
    fx.setParameter(FuzzWah::fuzz, 1.0f);
    Stereo in(4800), out(4800);
    fillSine(in, 330.0f, 48000.0f, 0.4f);
    rig.render(in, out, 512);
    EXPECT_NE(out.left, in.left);
    fx.setParameter(FuzzWah::fuzz, 0.0f);
    fx.setParameter(FuzzWah::wah, 0.0f);
    Stereo fade(48000), faded(48000); // the stage mixes glide below 1e-6 within a second
    fillSine(fade, 330.0f, 48000.0f, 0.4f);
    rig.render(fade, faded, 512);
    Stereo later(2048), result(2048);
    fillSine(later, 330.0f, 48000.0f, 0.4f);
    rig.render(later, result, 512);
    EXPECT_EQ(result.left, later.left);
    EXPECT_EQ(result.right, later.right);
}

// The LFO is locked to the transport at every block; the rig advances the song position as a
// playing host does, so the lock moves the LFO on from block to block.
TEST(FuzzWah, LfoAdvancesAcrossBlocks)
{
    EffectRig rig("FuzzWah");
    auto& fx = static_cast<FuzzWah&>(rig.fx());
    Stereo in(512), out(512);
    fillSine(in, 330.0f, 48000.0f, 0.4f);
    std::vector<float> phases;
    for (int b = 0; b < 6; ++b)
    {
        rig.render(in, out, 512);
        phases.push_back(fx.getLfoPhase());
    }
    for (std::size_t i = 1; i < phases.size(); ++i)
        EXPECT_NE(phases[i], phases[i - 1]) << "block " << i;
    EXPECT_TRUE(allFinite(out));
}

TEST(FuzzWah, TheFlushGridCountsTheSilentFramesAtEveryCallSize)
{
    // Silent calls past the tail are skipped whole; the flushes stay on the grid counted from
    // the reset, so the frames they fall on do not depend on where the calls fell.
    for (int block : {1, 37, 100})
    {
        SCOPED_TRACE(block);
        EffectRig rig("FuzzWah");
        auto& fx = static_cast<FuzzWah&>(rig.fx());
        Stereo tone(1000), toneOut(1000), silence(20000), silenceOut(20000);
        fillSine(tone, 330.0f, 48000.0f, 0.4f);
        rig.render(tone, toneOut, block);
        ASSERT_NE(rig.render(silence, silenceOut, block, true) & xvProcessFlags::outputSilent, 0u) << "the tail ran out";
        rig.render(tone, toneOut, block);
        EXPECT_EQ(fx.getFlushGrid().position(), (1000 + 20000 + 1000) % fx.getFlushGrid().period());
    }
}

TEST(FuzzWah, AtItsDefaultsTheWahResonatesNearOneKilohertz)
{
    // The defaults: fuzz off, a band-pass wah held at the pedal's middle (depth 0 %), about
    // 940 Hz, damping 0.24 and band gain 0.82, which together lift a full-scale 1 kHz tone to a
    // peak of 6.8 (+16.7 dB) and leave tones two octaves away below their level.
    const struct
    {
        float hz;
        float lo, hi;
    } cases[] = {{1000.0f, 6.6f, 7.0f}, {250.0f, 0.5f, 0.8f}, {4000.0f, 0.3f, 0.6f}};
    for (const auto& c : cases)
    {
        EffectRig rig("FuzzWah", 44100.0f);
        Stereo in(44100), out(44100);
        fillSine(in, c.hz, 44100.0f, 1.0f);
        rig.render(in, out, 512);
        float peak = 0.0f;
        for (std::size_t i = 22050; i < out.left.size(); ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_GE(peak, c.lo) << c.hz << " Hz";
        EXPECT_LE(peak, c.hi) << c.hz << " Hz";
    }
}

TEST(FuzzWah, AFrequencyMoveOnARunningToneGlidesWithoutABurst)
{
    // The wah's frequency and damping glide (every 32 frames, a 25 ms one-pole) toward the
    // position that Min Freq, Max Freq and the resonances give: a move in one step between
    // blocks, on a tone the resonance does not cross, stays at the settled levels in every mode.
    // (A move that sweeps the resonance across the tone peaks at the resonance's own level.)
    struct Move
    {
        std::int64_t row;
        float from, to, hz;
    };
    for (const Move m : {Move{FuzzWah::maxFreq, 0.85f, 1.0f, 220.0f}, Move{FuzzWah::minFreq, 0.49f, 0.7f, 220.0f},
                         Move{FuzzWah::maxFreq, 0.85f, 0.6f, 4000.0f}, Move{FuzzWah::minReso, 0.55f, 1.0f, 4000.0f}})
    {
        for (const float mode : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << "row " << m.row << " " << m.from << " -> " << m.to << " at " << m.hz << " Hz, mode " << mode);
            constexpr std::size_t seg = 48128;
            Stereo in(seg), before(seg), after(seg), next(seg);
            fillSine(in, m.hz, 48000.0f, 0.3f);
            fillSine(next, m.hz, 48000.0f, 0.3f, seg);
            EffectRig rig("FuzzWah");
            rig.fx().setParameter(FuzzWah::filterMode, mode);
            rig.fx().setParameter(m.row, m.from);
            rig.fx().setStreamInfo(&rig.info);
            rig.render(in, before, 512);
            rig.fx().setParameter(m.row, m.to);
            rig.render(next, after, 512);
            const MovePeaks peaks = movePeaks(before, after, 12000);
            EXPECT_LT(peaks.swing, 1.1f * peaks.settled) << "settled " << peaks.settled;
        }
    }
}
