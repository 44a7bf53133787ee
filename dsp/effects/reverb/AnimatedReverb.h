#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/OnePole.h"
#include "dsp/blocks/reverb/ModulatedReverbTank.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
class Compressor;
class PitchShifter;

/** The space tank of the animated reverb: eight modulated six-stage allpass lines. The library's
    modulated tank is that network; its controls map as setDiffusion = setAmbience, setBalanceA =
    setTimeLow, setBalanceB = setTimeHigh, setLowDamping = setFreqLow, setHighDamping =
    setFreqHigh, setModStages = setModulatedLines and isSettled = isIdle. */
using SpaceTank = ModulatedReverbTank;

/** Sound-design reverb: two pitch shifters blended by one depth control, a modulated eight-line
    tank with eight space characters, pre-delay, shelving EQ, high-pass and low-pass, and an
    animation stage that gates or pumps the reverb against a colour-filtered copy with twenty
    rhythmic shapes. A stereo delay sits at one of five points of the chain, two LFOs (free,
    song-locked or restarted by input onsets) move six controls, and a compressor ducks or
    squashes the result before width, mix and output level.

    Threads: process, setParameter and tempoChanged on the audio thread; idle on the main thread
    only forwards to the embedded effects (the pitch shifters resize their rings there). The
    meters, the onset ratio and the trigger indicator are atomics read by getData.

    Calls longer than the prepared block go through the frame's chunking; the tempo is the
    frame's sanitised one and the synced delay stays within 1 .. its line. */
class AnimatedReverb : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        pitchOn, pitchAlgo, pitchMode, pitchDepth, spaceMode, spaceDamp, spaceTime, spacePreDel, eqLow, eqHigh, highPass, lowPass,
        modOn, modRate, modDepth, modStages, delayOn, delayTime, delayFeedback, delayMix, delaySync, delayRouting, delayCross,
        aniOn, aniMode, aniInv, aniRate, aniSync, aniDepth, aniColour, aniBalance, aniSmooth, lfoOn, lfoTarget1, lfoTarget2,
        lfoDepth1, lfoDepth2, lfoInv1, lfoInv2, lfoRate, lfoSync, lfoMode, lfoThreshold, compOn, compAttack, compRelease,
        compDepth, compRouting, mix, width, output, parameterCount
    };
    enum Routing : int
    {
        routeDry, routePitched, routeReverb, routeReverbAni, routeMix
    };
    enum LfoTarget : int
    {
        targetPitchDepth, targetModRate, targetModDepth, targetAniDepth, targetAniBalance, targetAniRate
    };
    enum LfoMode : int
    {
        lfoFree, lfoSyncedMode, lfoTriggered, envelopeTriggered
    };
    enum CompRouting : int
    {
        compMix, compSidechain, compReverb
    };

    /** Attack 0.01 .. 20 ms: base 1e-5 s x e^(n x 0.82525 x ln(0.1 / 1e-5)), shown in ms. */
    class xvParameterTypeCompAttack : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeCompAttack() noexcept : xvParameterTypeFloat("%.2f", "ms", 0.0f, 0.8f) {}
        [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    };
    /** Release 100 .. 2500 ms: base 0.01 s x e^((0.4658 n + 0.3335) x ln(10 / 0.01)), in ms. */
    class xvParameterTypeCompRelease : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeCompRelease() noexcept : xvParameterTypeFloat("%.0f", "ms", 0.4f, 0.8f) {}
        [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    };

    /** Value of animation shape 0..17 at phase (0..1; 1 and above: 1 for even shapes, 0 for odd). */
    [[nodiscard]] static float shapeValue(int shape, float phase) noexcept;

    AnimatedReverb(xvDSP_Parent* parent, xvStreamInfo* info);
    ~AnimatedReverb() override;

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void idle() override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override
    {
        return index == delayTime || index == aniRate || index == lfoRate;
    }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read-outs for tests and tools ----
    [[nodiscard]] float getPitchDryTarget() const noexcept { return pitchDry.target; }
    [[nodiscard]] float getPitchATarget() const noexcept { return pitchA.target; }
    [[nodiscard]] float getPitchBTarget() const noexcept { return pitchB.target; }
    [[nodiscard]] float getPitchCutoffTarget(int shifter) const noexcept { return cutoffTarget[shifter & 1]; }
    /** The cutoff shifter 0 (A) or 1 (B)'s filter has glided to. */
    [[nodiscard]] float getPitchCutoff(int shifter) const noexcept { return cutoffCurrent[shifter & 1]; }
    /** Last normalised shift sent to shifter 0 (A) or 1 (B); -1 before the first. */
    [[nodiscard]] float getSentShift(int shifter) const noexcept { return sentShift[shifter & 1]; }
    [[nodiscard]] float getDelayDryTarget() const noexcept { return delayDry.target; }
    [[nodiscard]] float getDelayWetTarget() const noexcept { return delayWet.target; }
    [[nodiscard]] float getDelayFeedbackTarget() const noexcept { return delayFeedbackValue.target; }
    [[nodiscard]] std::int32_t getDelayTarget() const noexcept { return delayTargetLength; }
    [[nodiscard]] std::int32_t getDelayLineLength() const noexcept { return delayLength; }
    [[nodiscard]] std::int32_t getPreDelayTarget() const noexcept { return preDelayTarget; }
    [[nodiscard]] float getOutputTarget() const noexcept { return outputGain.target; }
    [[nodiscard]] float getMixTarget() const noexcept { return mixGain.target; }
    [[nodiscard]] float getMakeUpTarget() const noexcept { return makeUp.target; }
    [[nodiscard]] float getPreGain() const noexcept { return compPreGain; }
    [[nodiscard]] float getPostGain() const noexcept { return compPostGain; }
    [[nodiscard]] float getLfoPhase() const noexcept { return lfoPhase; }
    /** The LFO wave of the last evaluation on the control grid. */
    [[nodiscard]] float getLfoWave() const noexcept { return lfoWave; }
    [[nodiscard]] float getAnimationPhase() const noexcept { return animationPhase; }
    /** Phase the animation shapes read at the first frame of the last block. */
    [[nodiscard]] float getAnimationReadPhase() const noexcept { return animationReadPhase; }
    [[nodiscard]] int getShapeA() const noexcept { return shapeA; }
    [[nodiscard]] int getShapeB() const noexcept { return shapeB; }
    [[nodiscard]] float getShapeADepth() const noexcept { return shapeADepth; }
    [[nodiscard]] float getPlainWeightTarget() const noexcept { return plainWeight.target; }
    [[nodiscard]] float getColourWeightTarget() const noexcept { return colourWeight.target; }
    [[nodiscard]] float getSamplesPerBeat() const noexcept { return samplesPerBeatCache; }
    [[nodiscard]] const SpaceTank& getTank() const noexcept { return tank; }
    [[nodiscard]] PitchShifter& getShifter(int shifter) const noexcept { return shifter == 0 ? *shifterA : *shifterB; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    using Smooth = TargetGlide;

    void updateDelayLength() noexcept;
    void updateTempoCache() noexcept;
    void updateCompressorGains() noexcept;
    void modulate(double position) noexcept;
    void updatePitch(float depth) noexcept;
    void sendShift(int shifter, float semitones) noexcept;
    void designColour(bool clear) noexcept;
    /** One input frame of the onset detector: an onset restarts the LFO. largest keeps the
        highest ratio seen, for the indicator. */
    void detectOnset(float inL, float inR, float& largest) noexcept;
    /** Frames of one block that lie within one cell of the control grid; the modulation is
        computed first when the segment starts a cell. */
    void renderSegment(const float* inL, const float* inR, float* outL, float* outR, int n, double position, bool blockStart) noexcept;
    /** One frame of the delay insert at routing r. */
    void delayFrame(float& l, float& r, float& outL, float& outR) noexcept;
    void snapForSilence() noexcept;
    /** The LFO's and the animation's phases moved by frames at the steps of the last control
        boundary, as the rendered frames move them: for the frames a silent tail skips. */
    void advancePhases(std::int64_t frames) noexcept;
    /** The LFO's and the animation's phase steps a frame (synced: from the tempo). */
    struct PhaseSteps
    {
        float lfo, animation;
    };
    [[nodiscard]] PhaseSteps phaseSteps() const noexcept
    {
        return {lfoSynced ? tempoCache / (lfoDivision * 60.0f * sampleRate) : lfoFreeStep,
                aniSynced ? tempoCache / (aniDivision * 60.0f * sampleRate) : aniFreeStep};
    }
    /** One frame of both phases: a triggered LFO holds at its end, the others wrap. */
    void stepPhases(const PhaseSteps& step) noexcept
    {
        lfoPhase += step.lfo;
        if (lfoPhase > 1.0f)
            lfoPhase = lfoModeIndex == envelopeTriggered ? 1.0f : lfoPhase - 1.0f;
        animationPhase += step.animation;
        if (animationPhase > 1.0f)
            animationPhase -= 1.0f;
    }
    /** The pitch filters' cutoff glide step, at each boundary of its grid. */
    void pitchCutoffStep() noexcept;

    // embedded
    std::unique_ptr<PitchShifter> shifterA, shifterB;
    std::unique_ptr<Compressor> compressor;
    SpaceTank tank;
    // block buffers
    std::int64_t bufferFrames = -1;
    std::vector<float> work[2], pitchPairA[2], pitchPairB[2], delayOut[2];
    // delay
    std::vector<float> delayLine[2];
    std::int32_t delayLength = 0, delayWrite = 0;
    std::int32_t delayCurrentLength = 1, delayPreviousLength = 1, delayTargetLength = 1;
    float delayFade = 0.0f, delayFadeStep = 0.0f;
    Smooth delayFeedbackValue, delayDry, delayWet;
    float delayFreeMs = 27.6f, delaySyncedValue = 1.5f;
    bool delaySynced = false, delayCrossed = false;
    int routing = routeReverb;
    float delayOnFactor = 1.0f;
    // pre-delay
    std::vector<float> preDelayLine[2];
    std::int32_t preDelayLength = 0, preDelayWrite = 0;
    std::int32_t preDelayTarget = 0, preDelayCurrent = 0, preDelayPrevious = 0;
    float preDelayFade = 0.0f;
    // filters
    Biquad eqHighShelf, eqLowShelf, highPassA, highPassB, lowPassFilter, pitchFilterA, pitchFilterB;
    Biquad colourHighPass, colourLowPass, colourShelf;
    float highPassFade = 0.0f, highPassStep = 0.0f, highPassHz = 20.0f;
    float cutoffTarget[2] = {20000.0f, 20000.0f}, cutoffCurrent[2] = {20000.0f, 20000.0f};
    float cutoffGlide = 0.0f;
    FrameGrid glideGrid{32}; ///< the pitch filters' cutoff glide, on every frame since the reset, silent ones too
    /** The control grid, counted in frames from the reset (silent ones too): the LFOs, the
        animation and the tank's modulation are computed and the tank's block steps run at its
        boundaries, so they fall on the same frames whatever the host's calls. */
    FrameGrid controlGrid{32};
    OnePole onsetHighPass;
    Smooth pitchDry, pitchA, pitchB, mixGain, widthGain, outputGain, makeUp, plainWeight, colourWeight, eqLowGain, eqHighGain,
        lowPassHz;
    // pitch
    float pitchOnFactor = 1.0f, pitchDepthValue = 0.15f;
    int pitchModeIndex = 0;
    float sentShift[2] = {-1.0f, -1.0f};
    // space
    int spaceModeIndex = 0;
    float spaceTimeSetting = 0.5f;
    // tank modulation
    float modOnFactor = 1.0f, modRateSetting = 0.5f, modDepthValue = 0.0f;
    // animation
    float aniOnFactor = 1.0f;
    int shapeA = 10, shapeB = 11;
    bool aniInverted = false, aniSynced = false, aniColourChanged = false, songLocked = false;
    float aniRateSetting = 1.0f, aniDepthValue = 0.6f, aniBalanceSetting = 0.5f, aniSmoothing = 0.0f;
    int colourIndex = 0;
    float shapeADepth = 0.0f, shapeBDepth = 0.0f, aniDivision = 0.125f, aniFreeStep = 0.0f;
    float animationPhase = 0.0f, animationReadPhase = 0.0f;
    float shapeGainA = 1.0f, shapeGainB = 1.0f;
    // LFOs
    float lfoOnFactor = 1.0f;
    int lfoTargetIndex[2] = {targetAniRate, targetPitchDepth};
    float lfoDepthValue[2] = {}, lfoSign[2] = {1.0f, 1.0f};
    float lfoDivision = 8.0f, lfoPeriod = 1.0f, lfoFreeStep = 0.0f;
    bool lfoSynced = false;
    int lfoModeIndex = envelopeTriggered;
    float triggerThreshold = 2.0f;
    float lfoPhase = 0.0f, lfoWave = 0.0f;
    // onset detector
    float peakFollower = 1.0f, fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    float peakRelease = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    std::atomic<float> onsetRatio{0.0f};
    std::atomic<float> triggerIndicator{0.0f};
    std::atomic<std::int32_t> triggerHold{0};
    // compressor routing
    int compRoutingIndex = compMix;
    float compOnFactor = 1.0f, compDepthValue = 0.5f, compPreGain = 1.0f, compPostGain = 1.0f;
    float limiterEnvelope = 0.0f, limiterAttack = 0.0f, limiterRelease = 0.0f;
    MakeUpOnset makeUpOnset;
    // tempo cache
    float beatsPerSampleCache = 0.0f, samplesPerBeatCache = 0.0f, tempoCache = 120.0f;
    // meters
    PeakMeter outputMeter[2];
    float dataValue = 0.0f;
    xvParameterInfo freeDelayRow{}, freeAniRateRow{}, freeLfoRateRow{};
};
} // namespace Olvex::J5M
