#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/SallenKeyFilter.h"
#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/synths/modernanalog/LadderFilter.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Filters.h"
#include "dsp/synths/modernanalog/ModernAnalogV2OscillatorUnit.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The audio path of a ModernAnalogV2 voice after its two oscillator units: the stereo mixer with
    the feedback return, the drive, filter 1 (ladder, Sallen-Key, SVF, comb, phaser, bells) and
    filter 2 (saturating models, Sallen-Key with a clipper) with their input routing, and the post
    mix. Coefficients change at the voice's control tick (setControls); process runs per sample.
    Nothing allocates; the record is part of the pooled voice. */
class ModernAnalogV2Mixer
{
public:
    using Outputs = ModernAnalogV2OscillatorUnit::Outputs;

    /** The signal table the filter inputs index (rewritten every sample; 7 is unused). */
    enum Signal : std::int32_t
    {
        silence = 0, mixerL, mixerR, filter1L, filter1R, filter2L, filter2R, unused7, osc1L, osc1R, sub1Signal,
        noiseL, noiseR, ringL, ringR, osc2L, osc2R, sub2Signal, signalCount
    };
    /** Mixer channels in the order of the mix and pan destinations. */
    enum Channel : std::int32_t { osc1 = 0, sub1, ring, noise, osc2, sub2, feedback, channelCount };
    /** The 13 smoothed level quantities the voice keeps (engine values: squared, switched by On). */
    enum Level : std::int32_t
    {
        levelOsc1 = 0, levelOsc2, levelRing, levelSub1, levelSub2, levelNoise, levelFeedback, levelPost,
        levelFilterOut1, levelFilterOut2, levelFilter1Post, levelFilter2Post, levelMaster, levelCount
    };
    enum FeedbackTap : std::int32_t { tapFilter1 = 0, tapFilter2, tapPostMix };
    enum PostSource : std::int32_t { postSine1 = 0, postSine2, postRing };

    /** Filter 1 items ("Filter1Mode"). */
    enum Filter1Mode : std::int32_t { ladderFirst = 0, ladderLast = 7, sallenLp12 = 8, sallenHp6, svf, comb, phaser, bellFirst = 13, invBell = 17 };
    /** Filter 2 items ("Filter2Mode"): 0-9 saturating models, 10 and 11 Sallen-Key. */
    enum Filter2Mode : std::int32_t { brenlowLast = 9, sallen2Lp12 = 10, sallen2Hp6 = 11 };
    /** Saturating model mode by Filter 2 item 0..9. */
    static constexpr std::int32_t brenlowModes[10] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11};

    /** Start-time selections. */
    struct StartSettings
    {
        float sampleRate = 48000.0f;
        int filter1Input = 1;  ///< item of "Filter1Input" (None, Mixer, Mixer L, Mixer R, Filt 2 Out, Osc 1, ...)
        int filter2Input = 4;  ///< item of "Filter2Input" (..., Filt 1 Out, ...)
        int filter1Mode = 0;   ///< 0..17
        int filter2Mode = 0;   ///< 0..11
        int feedbackTap = tapFilter1;
        bool filter1Analog = false; ///< "Filter1Analog": ladder input/output gains 1/1, else 0.25/4
    };

    /** Control-tick values: modulated destinations and the engine's current switches. */
    struct Controls
    {
        float pan[channelCount] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}; ///< 0..1
        float mix[channelCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}; ///< level multipliers
        float filterPan[2] = {0.5f, 0.5f};
        float filterMix[2] = {1.0f, 1.0f};
        float postMix = 1.0f;
        float lnCutoff[2] = {9.9f, 9.9f}; ///< natural-log Hz of filter 1 and 2
        float reso[2] = {0.0f, 0.0f};     ///< 0..1
        float svfMode = 0.0f, svfBpx = 0.0f;
        float feedbackHighpass = 0.0f;    ///< "Filt Fdbk HP" 0..1: 20 + 980 x value Hz
        float drive = 0.0f;               ///< "MixerDrive" 0..1
        bool drivePost = false;           ///< drive after the filters
        bool feedbackInvert = false;
        bool wide1 = false, wide2 = false, ringWide = false, noiseStereo = false;
        int postSelect = postSine1;
        float filter2Drive = 0.0f;        ///< "Filter2Dist" 0..1
        int filter2DistMode = 0;          ///< Soft, Medium, Hard
        float bellQ = 1.0f, bellK = 2.0f; ///< the engine's bell pair
    };

    /** Clears every state and selects inputs, filters and the feedback tap. */
    void start(const StartSettings& s) noexcept;
    /** New coefficients; first: the note's first tick (the bell starts at its design). */
    void setControls(const Controls& c, bool first) noexcept;
    /** The note's starting filter state ("Filt1 Click" F). */
    void applyClick(float F) noexcept;
    /** One sample: the two units' outputs and the current smoothed levels (levelCount values) in,
        the post pair out (before master volume and amplitude). */
    void process(const Outputs& unit1, const Outputs& unit2, const float* levels, float& left, float& right) noexcept;

    [[nodiscard]] const float* signals() const noexcept { return table; }
    /** The feedback return of the latest sample (after invert, high-pass and clipper). */
    [[nodiscard]] float feedbackReturn(int side) const noexcept { return lastReturn[side]; }
    /** Normalised cutoff G of filter 1 or 2 at the latest tick. */
    [[nodiscard]] float normalisedCutoff(int filter) const noexcept { return G[filter]; }
    /** Filter 1's comb delay in samples. */
    [[nodiscard]] float combDelay() const noexcept { return combs[0].delay; }

    /** Left/right signal-table indices of every item of "Filter1Input" and "Filter2Input". */
    static const std::int8_t filter1Inputs[11][2];
    static const std::int8_t filter2Inputs[11][2];

private:
    float filter1(int side, float x) noexcept;
    float filter2(int side, float x) noexcept;

    float fs = 48000.0f;
    int f1Mode = 0, f2Mode = 0, tap = tapFilter1;
    std::int8_t in1[2] = {1, 2}, in2[2] = {3, 4};
    float analogIn = 0.25f, analogOut = 4.0f;

    // Per-tick gains and switches ----
    float panL[channelCount] = {}, panR[channelCount] = {};
    float filterPanL[2] = {}, filterPanR[2] = {};
    float postMix = 1.0f;
    float G[2] = {0.0f, 0.0f};
    float svfMode = 0.0f, svfBpx = 0.0f, drive = 0.0f;
    bool drivePost = false, feedbackInvert = false, wide1 = false, wide2 = false, ringWide = false,
         noiseStereo = false;
    int postSelect = postSine1;
    int appliedSaturation = -1;
    float appliedFilter2Drive = -1.0f;

    // Feedback return ----
    float hpTarget = 0.0f, hpCoefficient = 0.0f, hpGlide = 0.0f;
    float hpState[2] = {};
    ModernAnalogV2Stages::SoftClipper feedbackClip[2];
    float lastReturn[2] = {};
    float postTap[2] = {};

    // Drive, one per side ----
    ModernAnalogV2Stages::Drive drives[2];

    // Filter 1 ----
    ModernLadderFilter ladders[2];
    SallenKeyFilter sallen1[2];
    ModernAnalogV2Stages::StateVariableFilter svfs[2];
    ModernAnalogV2Stages::Comb combs[2];
    ModernAnalogV2Stages::Phaser phasers[2];
    Biquad bell;

    // Filter 2 ----
    SaturationModel models[2];
    SallenKeyFilter sallen2[2];
    ModernAnalogV2Stages::SoftClipper filter2Clip[2];

    float table[signalCount] = {};
};
} // namespace Olvex::J5M
