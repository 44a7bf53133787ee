// The splice pitch shifter: its read-out at rest, mix law, pitch, the mode-change fade protocol
// with its idle countdown, the direction crossfade, the hidden reverb mode and tiny rates.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
PitchShifter& shifter(EffectRig& rig) { return static_cast<PitchShifter&>(rig.fx()); }

float semitonesToNormalised(float semitones) { return 0.5f + semitones / 48.0f; }

/** Rising zero crossings per second over the second half of a channel. */
double measuredFrequency(const std::vector<float>& x, float fs)
{
    const std::size_t start = x.size() / 2;
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = start + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * fs / static_cast<double>(last - first) : 0.0;
}

void noise(Stereo& s, std::uint32_t seed)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        s.right[i] = 0.5f * s.left[i];
    }
}
} // namespace

TEST(PitchShifter, AtRestEachOutputIsThreeQuartersOfTheSampleAndAQuarterOfThePrevious)
{
    EffectRig rig("PitchShifter");
    Stereo in(1024), out(1024);
    noise(in, 3);
    rig.render(in, out, 256);
    EXPECT_FLOAT_EQ(out.left[0], 0.75f * in.left[0]);
    for (std::size_t i = 1; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], 0.75f * in.left[i] + 0.25f * in.left[i - 1], 1e-6f) << "frame " << i;
        ASSERT_NEAR(out.right[i], 0.75f * in.right[i] + 0.25f * in.right[i - 1], 1e-6f) << "frame " << i;
    }
}

TEST(PitchShifter, MixSetsDryAndWetGains)
{
    struct Case
    {
        float mix, dry, wet;
    };
    // The wet gain is applied to a read-out of 1.5 x[n] + 0.5 x[n-1] at rest.
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{0.5f, 0.75f, 0.375f}, Case{1.0f, 0.0f, 0.5f}})
    {
        SCOPED_TRACE(c.mix);
        EffectRig rig("PitchShifter");
        rig.fx().setParameter(PitchShifter::mix, c.mix);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(512), out(512);
        noise(in, 5);
        rig.render(in, out, 512);
        for (std::size_t i = 1; i < in.left.size(); ++i)
            ASSERT_NEAR(out.left[i], c.dry * in.left[i] + c.wet * (1.5f * in.left[i] + 0.5f * in.left[i - 1]), 1e-6f) << i;
    }
}

TEST(PitchShifter, ShiftMovesTheFrequencyByTheRatio)
{
    struct Case
    {
        float semitones;
        double expectedHz;
    };
    for (const Case c : {Case{12.0f, 440.0}, Case{-12.0f, 110.0}, Case{7.0f, 220.0 * std::pow(2.0, 7.0 / 12.0)}})
        for (float mode : {0.0f, 0.75f}) // Vocal and Chords (whole periods)
        {
            SCOPED_TRACE(testing::Message() << c.semitones << " semitones, mode " << mode);
            EffectRig rig("PitchShifter");
            rig.fx().setParameter(PitchShifter::shift, semitonesToNormalised(c.semitones));
            rig.fx().setParameter(PitchShifter::mode, mode);
            rig.fx().setStreamInfo(&rig.info);
            Stereo in(48000), out(48000);
            fillSine(in, 220.0f, 48000.0f);
            rig.render(in, out, 512);
            EXPECT_TRUE(allFinite(out));
            EXPECT_NEAR(measuredFrequency(out.left, 48000.0f), c.expectedHz, c.expectedHz * 0.02);
        }
}

TEST(PitchShifter, ModeChangeFadesOutWaitsForTheThirdIdleThenFadesInWithTheNewRing)
{
    constexpr int block = 48;
    EffectRig rig("PitchShifter", 48000.0f, block);
    PitchShifter& fx = shifter(rig);
    EXPECT_EQ(fx.getRingLength(), 1920); // Vocal: 0.04 fs
    Stereo in(block, 0.5f), out(block);
    rig.render(in, out, block);
    fx.setParameter(PitchShifter::mode, 0.5f); // Beats
    int fadeFrames = 0;
    for (int b = 0; b < 40 && fx.getFadeState() != PitchShifter::silent; ++b)
    {
        rig.render(in, out, block);
        for (float v : out.left)
            fadeFrames += v != 0.0f ? 1 : 0;
    }
    ASSERT_EQ(fx.getFadeState(), PitchShifter::silent);
    EXPECT_NEAR(fadeFrames, 480, 2) << "10 ms of fade-out";
    for (int idleCall = 1; idleCall <= 3; ++idleCall)
    {
        rig.render(in, out, block);
        EXPECT_EQ(out.left, std::vector<float>(block, 0.0f)) << "silent before idle call " << idleCall;
        EXPECT_EQ(fx.getFadeState(), PitchShifter::silent);
        fx.idle();
    }
    EXPECT_EQ(fx.getFadeState(), PitchShifter::configured);
    EXPECT_EQ(fx.getRingLength(), 480); // Beats: 0.01 fs
    int fadeIn = 0;
    while (fx.getFadeState() != PitchShifter::running && fadeIn < 100 * block)
    {
        rig.render(in, out, block);
        fadeIn += block;
    }
    EXPECT_NEAR(fadeIn, 480, block) << "10 ms of fade-in";
    rig.render(in, out, block);
    EXPECT_NEAR(out.left[block - 1], 0.5f, 1e-4f);
}

TEST(PitchShifter, WithoutIdleAModeChangeStaysSilent)
{
    EffectRig rig("PitchShifter", 48000.0f, 512);
    Stereo in(512, 0.5f), out(512);
    rig.fx().setParameter(PitchShifter::mode, 1.0f);
    for (int b = 0; b < 20; ++b)
        rig.render(in, out, 512);
    EXPECT_EQ(shifter(rig).getFadeState(), PitchShifter::silent);
    EXPECT_EQ(out.left, std::vector<float>(512, 0.0f));
}

TEST(PitchShifter, ChangeOfDirectionCrossfadesThroughDryFor25MillisecondsEachWay)
{
    EffectRig rig("PitchShifter", 48000.0f, 1);
    PitchShifter& fx = shifter(rig);
    fx.setParameter(PitchShifter::shift, semitonesToNormalised(2.0f));
    fx.setStreamInfo(&rig.info);
    Stereo in(9600), out(9600);
    fillSine(in, 220.0f, 48000.0f);
    rig.render(in, out, 1);
    fx.setParameter(PitchShifter::shift, semitonesToNormalised(-2.0f));
    Stereo one(1), oneOut(1);
    int running = 0, frames = 0, peakFrame = -1;
    bool started = false;
    for (; frames < 48000; ++frames)
    {
        one.left[0] = one.right[0] = 0.5f * std::sin(0.0288f * static_cast<float>(frames));
        rig.render(one, oneOut, 1);
        if (fx.isDirectionChangeRunning())
        {
            started = true;
            ++running;
            if (fx.getDirectionCrossfade() == 1.0f && peakFrame < 0)
            {
                peakFrame = frames;
                // All dry inside the wet path: the output is the input at the wet gain of full mix.
                EXPECT_NEAR(oneOut.left[0], 0.5f * one.left[0], 2e-3f);
            }
        }
        else if (started)
            break;
    }
    ASSERT_TRUE(started);
    EXPECT_GE(peakFrame, 0);
    EXPECT_NEAR(running, 2400, 4) << "25 ms to dry and 25 ms back";
    EXPECT_LT(fx.getTargetShift(), 0.0f);
}

TEST(PitchShifter, ReverbKeyHoldsTheHiddenModeUntilReleased)
{
    EffectRig rig("PitchShifter", 48000.0f, 480);
    PitchShifter& fx = shifter(rig);
    Stereo in(480, 0.25f), out(480);
    const auto settle = [&] {
        for (int b = 0; b < 20; ++b)
        {
            rig.render(in, out, 480);
            fx.idle();
        }
    };
    EXPECT_TRUE(fx.setData(fourCC("revb"), nullptr, 0));
    fx.setParameter(PitchShifter::mode, 0.5f); // ignored
    settle();
    EXPECT_EQ(fx.getRingLength(), 5760); // hidden mode: 0.12 fs
    EXPECT_TRUE(fx.setData(fourCC("nrvb"), nullptr, 0));
    settle();
    EXPECT_EQ(fx.getRingLength(), 5760) << "the hidden mode stays until the next Mode write";
    fx.setParameter(PitchShifter::mode, 0.5f);
    settle();
    EXPECT_EQ(fx.getRingLength(), 480);
    EXPECT_EQ(fx.getFadeState(), PitchShifter::running);
}

TEST(PitchShifter, ModeChangeDuringSilenceCompletesWithoutAudio)
{
    EffectRig rig("PitchShifter", 48000.0f, 512);
    PitchShifter& fx = shifter(rig);
    Stereo silent(512), out(512, 3.0f);
    std::uint64_t flags = rig.processOnce(silent, out, 512, true);
    ASSERT_TRUE(flags & xvProcessFlags::outputSilent);
    fx.setParameter(PitchShifter::mode, 0.25f); // Bass
    flags = rig.processOnce(silent, out, 512, true);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(fx.getFadeState(), PitchShifter::silent) << "the fade-out is skipped";
    for (int i = 0; i < 3; ++i)
        fx.idle();
    EXPECT_EQ(fx.getFadeState(), PitchShifter::configured);
    EXPECT_EQ(out.left[0], 3.0f);
}

TEST(PitchShifter, SilentInputKeepsRenderingForTheRingLength)
{
    for (float mode : {0.0f, 0.5f, 1.0f})
    {
        EffectRig rig("PitchShifter", 48000.0f, 64);
        rig.fx().setParameter(PitchShifter::mode, mode);
        rig.fx().setStreamInfo(&rig.info);
        Stereo loud(64, 0.3f), silent(64), out(64);
        rig.processOnce(loud, out, 64, false);
        int rendered = 0;
        while (rendered < 10000 && !(rig.processOnce(silent, out, 64, true) & xvProcessFlags::outputSilent))
            ++rendered;
        EXPECT_EQ(rendered, (shifter(rig).getRingLength() + 63) / 64) << "mode " << mode;
    }
}

// At rates so low that the table gives an empty ring, one entry remains and nothing is read
// outside it.
TEST(PitchShifter, TinySampleRatesKeepARingOfAtLeastOneEntry)
{
    for (float rate : {10.0f, 30.0f, 90.0f})
        for (float mode : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
            for (float semitones : {12.0f, -12.0f, 0.0f})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode << ", " << semitones);
                EffectRig rig("PitchShifter", rate, 16);
                rig.fx().setParameter(PitchShifter::mode, mode);
                rig.fx().setParameter(PitchShifter::shift, semitonesToNormalised(semitones));
                rig.fx().setStreamInfo(&rig.info);
                EXPECT_GE(shifter(rig).getRingLength(), 1);
                Stereo in(400), out(400);
                fillSine(in, rate * 0.1f, rate);
                rig.render(in, out, 16);
                EXPECT_TRUE(allFinite(out));
            }
}

TEST(PitchShifter, EmbeddedEntryFollowsTheRatioSetter)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    PitchShifter fx(nullptr, &info);
    fx.setStreamInfo(&info);
    fx.setFrequencyRatio(2.0);
    EXPECT_FLOAT_EQ(fx.getTargetShift(), 1.0f);
    Stereo in(48000), out(48000);
    fillSine(in, 200.0f, 48000.0f);
    for (std::size_t done = 0; done < in.left.size(); done += 500)
    {
        float* i2[2] = {in.left.data() + done, in.right.data() + done};
        float* o2[2] = {out.left.data() + done, out.right.data() + done};
        fx.render(i2, o2, 500);
    }
    EXPECT_NEAR(measuredFrequency(out.left, 48000.0f), 400.0, 8.0);
}
