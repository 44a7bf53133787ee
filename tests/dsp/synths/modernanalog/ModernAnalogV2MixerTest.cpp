#include "dsp/synths/modernanalog/ModernAnalogV2Mixer.h"

#include <gtest/gtest.h>

#include <cmath>

using Olvex::J5M::ModernAnalogV2Mixer;

namespace
{
constexpr float mixerRate = 48000.0f;

/** Every level at 1 except master (unused by the mixer). */
struct MixerLevels
{
    float v[ModernAnalogV2Mixer::levelCount];
    MixerLevels()
    {
        for (float& x : v)
            x = 1.0f;
    }
};

ModernAnalogV2Mixer::Outputs mixerUnitAt(int n, float scale = 1.0f)
{
    ModernAnalogV2Mixer::Outputs o;
    const float t = static_cast<float>(n);
    o.mono = scale * std::sin(0.05f * t);
    o.left = scale * std::sin(0.05f * t + 0.3f);
    o.right = scale * std::sin(0.05f * t - 0.3f);
    o.sub = scale * 0.5f * std::sin(0.025f * t);
    o.noise = scale * 0.1f * std::sin(1.7f * t);
    o.postSine = scale * std::sin(0.07f * t);
    o.ring = scale * 0.3f * std::sin(0.11f * t);
    return o;
}

ModernAnalogV2Mixer::Controls mixerControls(float drive, bool post)
{
    ModernAnalogV2Mixer::Controls c;
    c.drive = drive;
    c.drivePost = post;
    c.lnCutoff[0] = c.lnCutoff[1] = std::log(2000.0f);
    c.reso[0] = c.reso[1] = 0.3f;
    return c;
}
} // namespace

TEST(ModernAnalogV2Mixer, DriveAtZeroLeavesTheSignalUnchangedInBothPositions)
{
    MixerLevels lv;
    for (bool post : {false, true})
    {
        for (float drive : {0.0f, 0.7f})
        {
            ModernAnalogV2Mixer m;
            ModernAnalogV2Mixer::StartSettings s;
            s.sampleRate = mixerRate;
            m.start(s);
            m.setControls(mixerControls(drive, post), true);
            float maxPreError = 0.0f, maxPostError = 0.0f;
            for (int n = 0; n < 2000; ++n)
            {
                const ModernAnalogV2Mixer::Outputs u1 = mixerUnitAt(n), u2 = mixerUnitAt(n + 17, 0.8f);
                float l, r;
                m.process(u1, u2, lv.v, l, r);
                // Centre pans: both gains 1; the feedback return joins the sum.
                const float* t = m.signals();
                const float rawL = t[ModernAnalogV2Mixer::osc1L] + t[ModernAnalogV2Mixer::sub1Signal] + t[ModernAnalogV2Mixer::ringL] + t[ModernAnalogV2Mixer::noiseL] +
                                   t[ModernAnalogV2Mixer::osc2L] + t[ModernAnalogV2Mixer::sub2Signal] + m.feedbackReturn(0);
                maxPreError = std::fmax(maxPreError, std::fabs(t[ModernAnalogV2Mixer::mixerL] - rawL));
                const float rawPost = t[ModernAnalogV2Mixer::filter1L] + t[ModernAnalogV2Mixer::filter2L] + u1.postSine;
                maxPostError = std::fmax(maxPostError, std::fabs(l - rawPost));
            }
            const float error = post ? maxPostError : maxPreError;
            if (drive == 0.0f)
                EXPECT_LT(error, 1e-5f) << (post ? "post" : "pre");
            else
                EXPECT_GT(error, 1e-3f) << (post ? "post" : "pre") << ": a real drive must change the signal";
        }
    }
}

TEST(ModernAnalogV2Mixer, FilterInputNoneIsSilent)
{
    // Filter 1 gives exact zeros; filter 2's saturating models keep only their own bias, so
    // their output must not depend on the sources at all.
    MixerLevels lv;
    const ModernAnalogV2Mixer::Outputs quiet;
    for (int mode1 : {0, 8, 10, 11, 12, 14})
        for (int mode2 : {0, 7, 10})
        {
            ModernAnalogV2Mixer played, idle;
            ModernAnalogV2Mixer::StartSettings s;
            s.sampleRate = mixerRate;
            s.filter1Input = 0;
            s.filter2Input = 0;
            s.filter1Mode = mode1;
            s.filter2Mode = mode2;
            played.start(s);
            idle.start(s);
            played.setControls(mixerControls(0.0f, false), true);
            idle.setControls(mixerControls(0.0f, false), true);
            for (int n = 0; n < 1000; ++n)
            {
                float l, r;
                played.process(mixerUnitAt(n), mixerUnitAt(n), lv.v, l, r);
                idle.process(quiet, quiet, lv.v, l, r);
                const float* t = played.signals();
                ASSERT_EQ(t[ModernAnalogV2Mixer::filter1L], 0.0f) << "mode " << mode1 << " sample " << n;
                ASSERT_EQ(t[ModernAnalogV2Mixer::filter1R], 0.0f) << "mode " << mode1;
                ASSERT_EQ(t[ModernAnalogV2Mixer::filter2L], idle.signals()[ModernAnalogV2Mixer::filter2L]) << "mode " << mode2;
                ASSERT_EQ(t[ModernAnalogV2Mixer::filter2R], idle.signals()[ModernAnalogV2Mixer::filter2R]) << "mode " << mode2;
                ASSERT_LT(std::fabs(t[ModernAnalogV2Mixer::filter2L]), 1e-3f) << "mode " << mode2;
            }
        }
}

TEST(ModernAnalogV2Mixer, FeedbackInvertFlipsTheReturn)
{
    MixerLevels lv;
    lv.v[ModernAnalogV2Mixer::levelFeedback] = 0.0f; // keep the loop open so both runs see the same tapped signal
    ModernAnalogV2Mixer plain, inverted;
    ModernAnalogV2Mixer::StartSettings s;
    s.sampleRate = mixerRate;
    s.filter1Mode = ModernAnalogV2Mixer::sallenLp12;
    plain.start(s);
    inverted.start(s);
    ModernAnalogV2Mixer::Controls c = mixerControls(0.0f, false);
    plain.setControls(c, true);
    c.feedbackInvert = true;
    inverted.setControls(c, true);
    double correlation = 0.0;
    for (int n = 0; n < 3000; ++n)
    {
        float l, r;
        const float tapped = plain.signals()[ModernAnalogV2Mixer::filter1L];
        plain.process(mixerUnitAt(n), mixerUnitAt(n), lv.v, l, r);
        inverted.process(mixerUnitAt(n), mixerUnitAt(n), lv.v, l, r);
        ASSERT_EQ(inverted.feedbackReturn(0), -plain.feedbackReturn(0)) << "sample " << n;
        ASSERT_EQ(inverted.feedbackReturn(1), -plain.feedbackReturn(1)) << "sample " << n;
        // Without invert the return follows the tapped signal (a 20 Hz high-pass barely moves it).
        if (n < 400)
            correlation += static_cast<double>(plain.feedbackReturn(0)) * tapped;
    }
    EXPECT_GT(correlation, 0.01);
}

TEST(ModernAnalogV2Mixer, CombAtTheLowestCutoffUsesTheLongestDelay)
{
    ModernAnalogV2Mixer m;
    ModernAnalogV2Mixer::StartSettings s;
    s.sampleRate = mixerRate;
    s.filter1Mode = ModernAnalogV2Mixer::comb;
    m.start(s);
    ModernAnalogV2Mixer::Controls c = mixerControls(0.0f, false);
    c.lnCutoff[0] = std::log(0.0001f * mixerRate);
    m.setControls(c, true);
    EXPECT_EQ(m.combDelay(), 3999.0f);
    c.lnCutoff[0] = std::log(0.01f * mixerRate);
    m.setControls(c, false);
    EXPECT_NEAR(m.combDelay(), 100.0f, 0.01f);
}

TEST(ModernAnalogV2Mixer, EveryFilterModeStaysFiniteAndBounded)
{
    MixerLevels lv;
    for (int mode1 = 0; mode1 < 18; ++mode1)
        for (int mode2 : {0, 5, 9, 10, 11})
        {
            ModernAnalogV2Mixer m;
            ModernAnalogV2Mixer::StartSettings s;
            s.sampleRate = mixerRate;
            s.filter1Mode = mode1;
            s.filter2Mode = mode2;
            m.start(s);
            ModernAnalogV2Mixer::Controls c = mixerControls(0.5f, mode1 % 2 == 0);
            c.reso[0] = c.reso[1] = 0.9f;
            c.filter2Drive = 0.6f;
            m.setControls(c, true);
            m.applyClick(0.5f);
            float peak = 0.0f;
            for (int n = 0; n < 4000; ++n)
            {
                float l, r;
                m.process(mixerUnitAt(n), mixerUnitAt(n + 5), lv.v, l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "modes " << mode1 << "/" << mode2;
                peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
            }
            EXPECT_LT(peak, 50.0f) << "modes " << mode1 << "/" << mode2;
        }
}

TEST(ModernAnalogV2Mixer, FilterClickSetsTheStartingState)
{
    // Silent sources: whatever filter 1 gives comes from the click alone.
    MixerLevels lv;
    const ModernAnalogV2Mixer::Outputs quiet;
    struct Case
    {
        int mode;
        bool rings;
    };
    for (const Case c : {Case{0, true}, Case{4, true}, Case{8, true}, Case{10, true}, Case{11, true}, Case{12, true},
                         Case{13, false}})
        for (float F : {0.0f, 0.5f})
        {
            ModernAnalogV2Mixer m;
            ModernAnalogV2Mixer::StartSettings s;
            s.sampleRate = mixerRate;
            s.filter1Mode = c.mode;
            m.start(s);
            m.setControls(mixerControls(0.0f, false), true);
            m.applyClick(F);
            float energy = 0.0f;
            for (int n = 0; n < 64; ++n)
            {
                float l, r;
                m.process(quiet, quiet, lv.v, l, r);
                energy += std::fabs(m.signals()[ModernAnalogV2Mixer::filter1L]);
            }
            if (F > 0.0f && c.rings)
                EXPECT_GT(energy, 1e-4f) << "mode " << c.mode;
            else
                EXPECT_EQ(energy, 0.0f) << "mode " << c.mode << " click " << F;
        }
}
