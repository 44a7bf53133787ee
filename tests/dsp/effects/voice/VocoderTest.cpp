#include "VoiceRig.h"

#include "dsp/effects/voice/Vocoder.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace VocoderRow
{
enum : std::int64_t
{
    modulator,
    mode,
    bands,
    lowBand,
    highBand,
    logLin,
    resonance,
    attack,
    release,
    formant,
    modMix,
    modHigh,
    vocMix,
    vocHigh,
    carMix
};
constexpr float digital = 0.0f, analog = 1.0f;
} // namespace VocoderRow

namespace
{
using VocoderRig = VoiceRig<Vocoder>;

/** Modulator (left) and carrier (right) as the vocoder reads them. */
Stereo voiceAndNoise(std::size_t frames, float fs)
{
    Stereo s(frames);
    const std::vector<float> vowel = syntheticVowel(frames, fs, 110.0f, 600.0f, 2000.0f);
    std::copy(vowel.begin(), vowel.end(), s.left.begin()); // keeps the channel pointers
    std::uint32_t seed = 7;
    for (float& x : s.right)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}
} // namespace

TEST(Vocoder, DecimationByRateStaysAtLeastOne)
{
    const struct
    {
        float fs;
        int D;
    } cases[] = {{16000.0f, 1}, {22050.0f, 1}, {44100.0f, 2}, {48000.0f, 2}, {88200.0f, 4}, {96000.0f, 4}, {192000.0f, 8}};
    for (const auto& c : cases)
    {
        VocoderRig rig(c.fs);
        EXPECT_EQ(rig.fx.getDecimation(), c.D) << c.fs;
    }
}

TEST(Vocoder, RunsBelow22kHzInBothModes)
{
    for (float mode : {VocoderRow::digital, VocoderRow::analog})
    {
        VocoderRig rig(16000.0f);
        rig.prepareWith(std::pair{VocoderRow::mode, mode});
        Stereo in = voiceAndNoise(16000, 16000.0f), out(16000);
        rig.run(in, out);
        EXPECT_TRUE(allFinite(out)) << mode;
        EXPECT_GT(peakOfLeft(out), 0.001f) << mode << ": the core still runs";
    }
}

TEST(Vocoder, SettingsFromRows)
{
    VocoderRig rig;
    rig.fx.setParameter(VocoderRow::formant, 1.0f);
    EXPECT_NEAR(rig.fx.getFormantFactor(), 0.5f, 1e-5f) << "+12 halves";
    rig.fx.setParameter(VocoderRow::formant, 0.0f);
    EXPECT_NEAR(rig.fx.getFormantFactor(), 2.0f, 1e-4f);
    rig.fx.setParameter(VocoderRow::formant, 0.5f);
    EXPECT_FLOAT_EQ(rig.fx.getFormantFactor(), 1.0f);
    rig.fx.setParameter(VocoderRow::release, 0.99f);
    EXPECT_EQ(rig.fx.getReleaseCoefficient(), 0.0f);
    rig.fx.setParameter(VocoderRow::release, 0.98f);
    EXPECT_GT(rig.fx.getReleaseCoefficient(), 0.0f);
    rig.fx.setParameter(VocoderRow::mode, 0.0f);
    EXPECT_TRUE(rig.fx.isDigital());
}

TEST(Vocoder, OutputPeaksNearTheModulatorsFormants)
{
    // A noise carrier vocoded by a vowel with formants at 600 Hz and 2 kHz: in both cores the
    // output is louder at the formants than between them and above them.
    for (float mode : {VocoderRow::digital, VocoderRow::analog})
    {
        SCOPED_TRACE(mode == 0.0f ? "Digital" : "Analog");
        VocoderRig rig;
        rig.prepareWith(std::pair{VocoderRow::mode, mode}, std::pair{VocoderRow::bands, 1.0f}, std::pair{VocoderRow::vocHigh, 0.0f});
        Stereo in = voiceAndNoise(96000, 48000.0f), out(96000);
        rig.run(in, out);
        ASSERT_TRUE(allFinite(out));
        const double f1 = bandPower(out.left, 600.0f, 48000.0f, 24000);
        const double valley = bandPower(out.left, 1200.0f, 48000.0f, 24000);
        const double f2 = bandPower(out.left, 2000.0f, 48000.0f, 24000);
        const double above = bandPower(out.left, 3800.0f, 48000.0f, 24000);
        EXPECT_GT(f1, 2.0 * valley);
        EXPECT_GT(f2, 2.0 * valley);
        EXPECT_GT(f2, 2.0 * above);
        EXPECT_EQ(out.left, out.right) << "the mono result on both outputs";
    }
}

TEST(Vocoder, SilentModulatorLeavesOnlyTheCarrierMix)
{
    for (float mode : {VocoderRow::digital, VocoderRow::analog})
    {
        SCOPED_TRACE(mode == 0.0f ? "Digital" : "Analog");
        VocoderRig rig;
        rig.prepareWith(std::pair{VocoderRow::mode, mode}, std::pair{VocoderRow::carMix, 0.5f});
        Stereo in = voiceAndNoise(48000, 48000.0f), out(48000);
        rig.run(in, out); // a voiced second first
        Stereo quiet(96000), quietOut(96000);
        for (std::size_t i = 0; i < 96000; ++i)
            quiet.right[i] = in.right[i % 48000];
        rig.run(quiet, quietOut);
        // carrier mix 4 x 0.25 = 1: the output is the carrier plus what is left of the core
        double error = 0.0, power = 0.0;
        for (std::size_t i = 48000; i < 96000; ++i)
        {
            const double d = quietOut.left[i] - quiet.right[i];
            error += d * d;
            power += static_cast<double>(quiet.right[i]) * quiet.right[i];
        }
        EXPECT_LT(error, 1e-4 * power) << "the core falls silent without a modulator";
        if (mode == VocoderRow::digital)
            EXPECT_LT(rig.fx.getSynthesisGain(), 1e-3f);
        else
            EXPECT_LT(rig.fx.getBandEnvelope(3), 1e-4f) << "band envelopes decay with the release";
    }
}

TEST(Vocoder, ReleaseAtTheTopHoldsTheEnvelopes)
{
    VocoderRig rig;
    rig.prepareWith(std::pair{VocoderRow::release, 1.0f});
    Stereo in = voiceAndNoise(24000, 48000.0f), out(24000);
    rig.run(in, out);
    const float held = rig.fx.getBandEnvelope(3);
    ASSERT_GT(held, 0.0f);
    std::fill(in.left.begin(), in.left.end(), 0.0f);
    rig.run(in, out);
    EXPECT_GE(rig.fx.getBandEnvelope(3), held);
}

TEST(Vocoder, ModulatorRightSwapsTheChannels)
{
    Stereo in = voiceAndNoise(24000, 48000.0f);
    Stereo swapped(24000);
    swapped.left = in.right;
    swapped.right = in.left;
    Stereo a(24000), b(24000);
    VocoderRig left;
    left.run(in, a);
    VocoderRig right;
    right.prepareWith(std::pair{VocoderRow::modulator, 1.0f});
    right.run(swapped, b);
    EXPECT_EQ(a.left, b.left);
}

TEST(Vocoder, AddedBandsStartFromZero)
{
    VocoderRig rig;
    Stereo in = voiceAndNoise(9600, 48000.0f), out(9600);
    rig.run(in, out);
    EXPECT_EQ(rig.fx.getActiveBands(), 14);
    rig.fx.setParameter(VocoderRow::bands, 1.0f);
    Stereo one(1), o(1);
    rig.run(one, o);
    EXPECT_EQ(rig.fx.getActiveBands(), 24);
    // A running bank retunes through a 20 ms crossfade; a change during it waits for its end,
    // brought within 10 ms.
    rig.fx.setParameter(VocoderRow::bands, 0.0f);
    rig.run(one, o);
    EXPECT_EQ(rig.fx.getActiveBands(), 24);
    Stereo fade(480), faded(480);
    rig.run(fade, faded);
    rig.run(one, o);
    EXPECT_EQ(rig.fx.getActiveBands(), 4);
}

namespace
{
/** A vowel at 110 Hz on the left (the modulator) and a 110 Hz saw on the right (the carrier). */
Stereo vowelAndSaw(std::size_t frames, std::size_t phase = 0)
{
    Stereo s(frames);
    const std::vector<float> vowel = syntheticVowel(frames + phase, 48000.0f, 110.0f, 600.0f, 2000.0f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] = vowel[i + phase];
        const double t = static_cast<double>(i + phase) * 110.0 / 48000.0;
        s.right[i] = static_cast<float>(0.5 * (2.0 * (t - std::floor(t)) - 1.0));
    }
    return s;
}
} // namespace

TEST(Vocoder, ABankRetuneOnARunningSoundCrossfadesWithoutASwell)
{
    // A vowel vocoding a saw, both at 110 Hz, in the analog core; Bands, High Band or Low Band
    // moved in one step between blocks. Retuned in place, the moved bands' filters and envelopes
    // swelled the output (1.22 times the settled peak for High Band 0.793 -> 0, 1.12 for Bands
    // 4 <-> 24); a bank started from rest and crossfaded in stays near the settled levels.
    struct Move
    {
        std::int64_t row;
        float from, to;
    };
    for (const Move m : {Move{VocoderRow::bands, 0.0f, 1.0f}, Move{VocoderRow::bands, 1.0f, 0.0f}, Move{VocoderRow::bands, 0.5f, 1.0f},
                         Move{VocoderRow::highBand, 0.793f, 0.0f}, Move{VocoderRow::highBand, 1.0f, 0.0f},
                         Move{VocoderRow::lowBand, 0.25f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "row " << m.row << " " << m.from << " -> " << m.to);
        constexpr std::size_t seg = 48128;
        VocoderRig rig;
        rig.prepareWith(std::pair{m.row, m.from});
        Stereo in = vowelAndSaw(seg), before(seg), next = vowelAndSaw(seg, seg), after(seg);
        rig.run(in, before);
        rig.fx.setParameter(m.row, m.to);
        rig.run(next, after);
        const MovePeaks peaks = movePeaks(before, after, 12000);
        EXPECT_LT(peaks.swing, 1.1f * peaks.settled) << "settled " << peaks.settled;
    }
}
