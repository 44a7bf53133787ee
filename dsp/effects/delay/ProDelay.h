#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>

namespace Olvex::J5M
{
/** Studio stereo delay: single tap with a stereo spread, two taps, or cross-fed ping-pong;
    digital (crossfaded) or analog (gliding) time changes; a feedback path with low-pass, an
    LFO-swept resonant peak, high-pass, soft clip and a limiter (two embedded Compressors), an
    allpass diffuser in the loop, an envelope follower on time, feedback and mix, an automatic
    feedback clear on new phrases, and an output with EQ, a DoubleVibrato stage, balance,
    width, filters and the dry/wet law. Key 43 and the controller 0xB0 120 empty the lines. */
class ProDelay : public EffectFrame
{
public:
    enum Parameter
    {
        mode, tapMode, sync, time, time2, tapWidth, feedbackRow, fdbkHP, fdbkLP, fdbkReso, fdbkResoFreq, fdbkLFO, fdbkLFORate, fdbkDist,
        fdbkComp, fdbkResetOn, fdbkResetThresh, diffOn, diffSize, diffDepth, diffStereo, vibratoOn, vibratoMode, vibratoDepth,
        vibratoBalance, envRel, envMax, envTimeOn, envTime, envFdbkOn, envFdbk, envMixOn, envMix, eqOn, eqFreq, eqQ, eqGain, hp, lp,
        balance, width, mix, count
    };
    enum TapMode
    {
        single, dual, cross
    };

    /** Free "Time": 1 + 3999 n^2 ms; "%.1f" below 999.5 ms, else seconds "%.2f"; unit "ms"
        for n < 0.5, else "s". */
    class ParameterInfo_PD_DelayTime : public xvParameterTypeSquared
    {
    public:
        ParameterInfo_PD_DelayTime() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };
    /** 10..5000 mHz, shown in "Hz" ("%.2f") from 1 Hz, else in "mHz". */
    class xvParameterTypeLFORate : public xvParameterTypeExp
    {
    public:
        xvParameterTypeLFORate() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    struct TapOffset
    {
        std::int32_t target = 0, current = 0, previous = 0;
        double position = 0.0; ///< the analog glide
    };

    ProDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == time || index == time2; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] const TapOffset& getTap(int i) const noexcept { return taps[i]; }
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] std::int32_t getMainDelay() const noexcept { return mainDelay; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getLoopGain() const noexcept { return lastLoopGain; }
    [[nodiscard]] bool isClearRequested() const noexcept { return clearRequest; }
    [[nodiscard]] float getFeedbackMute() const noexcept { return fbMute; }
    [[nodiscard]] float getOutputMute() const noexcept { return outMute; }
    [[nodiscard]] const float* getTapGainTargets() const noexcept { return gainTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void controlStep() noexcept;
    void flushStates() noexcept;
    void renderRun(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept;
    /** The resonance LFO's step at a boundary of its grid, and the section's new design. */
    void resonanceLfoStep() noexcept;
    void updateTaps() noexcept;
    [[nodiscard]] float timeInSamples(float x) const noexcept;
    void setResonance(bool reset) noexcept;
    void setEq(bool reset) noexcept;
    void clearLines() noexcept;
    /** Reads line (length n) at offset X of a tap relative to write position p. */
    [[nodiscard]] float readTap(const float* line, std::int32_t n, std::int32_t p, const TapOffset& tap) const noexcept;

    Compressor limiterL, limiterR;
    DoubleVibrato vibrato;
    std::unique_ptr<float[]> mainL, mainR, compL, compR;
    std::int32_t lineLength = 0, compLength = 0;
    AllpassChainLine chainL, chainR;
    std::int32_t chainLength = 0;
    Biquad resonance{}, feedbackHighpass{}, eq{}, clearHighpass{};

    bool analog = true, synced = false;
    int tapModeValue = single;
    float timeTarget = 0.44f, time2Target = 0.0f, timeEffective = 0.44f, time2Effective = 0.0f;
    TapOffset taps[4]; ///< A (feedback), B, C (output), D (compensation)
    std::int32_t mainDelay = 0;
    float gainTarget[4] = {}, gain[4] = {}; ///< left from B, right from B, left from C, right from C
    std::int32_t writeMain = 0, writeComp = 0;
    float crossfade = 0.0f, crossfadeStep = 0.0f;
    double glide = 0.0;
    float samplesPerBeatValue = 0.0f;
    float feedbackTarget = 0.6f, feedback = 0.6f;
    float lowpassCoef = 1.0f, lowL = 0.0f, lowR = 0.0f, lowBlend = 1.0f;
    float resonanceGainTarget = 1.0f, resonanceGain = 1.0f, resonancePosition = 0.5f, resonanceHz = 1000.0f;
    double lfoPosition = 0.0, lfoStepTarget = 0.0, lfoStep = 0.0;
    FrameGrid lfoGrid; ///< the resonance LFO's steps, on every frame since the reset, silent ones too
    FrameGrid controlGrid{32}; ///< the control steps' grid, counted from the reset
    float lfoDepth = 0.0f;
    float distortionScale = 4.0f, limiterScale = 4.0f;
    float diffusionOn = 1.0f, diffSizeTarget = 0.0f, diffSizeCurrent = 0.0f, diffDepthValue = 0.0f;
    bool diffStereoTarget = true, diffStereoCurrent = true;
    float diffFade = 1.0f, diffFadeStep = 0.0f, diffFadeDirection = 0.0f;
    float envPeak = 0.0f, envSmooth = 0.0f, envelope = 0.0f, attackCoef = 0.0f, releaseCoef = 0.0f, ceiling = 1.0f;
    float envSwitch[3] = {1.0f, 1.0f, 1.0f}, envAmount[3] = {}; ///< time, feedback, mix
    bool autoClear = false;
    float clearRatio = 2.0f, detectorPeak = 1.0f, fastFollower = 0.0f, slowFollower = 0.0f;
    float fastCoef = 0.0f, slowCoef = 0.0f, peakRelease = 0.0f;
    float triggerValue = 0.0f;
    // What getData reads on another thread: the envelope as last computed, and the onset flag
    // that five reads see.
    std::atomic<float> envelopeShown{0.0f};
    std::atomic<int> triggerHold{0};
    std::int32_t fbMuteCount = 0, outMuteCount = 0;
    float fbMute = 1.0f, fbMuteTarget = 1.0f, outMute = 1.0f, outMuteTarget = 1.0f, fbMuteGlide = 0.0f, outMuteGlide = 0.0f;
    float mixTarget = 0.5f, mixValue = 0.5f, widthTarget = 0.0f, widthValue = 0.0f;
    float balanceLeftTarget = 1.0f, balanceRightTarget = 1.0f, balanceLeft = 1.0f, balanceRight = 1.0f;
    float vibratoOnValue = 1.0f, weights[3] = {0.0f, 0.0f, 1.0f};
    float outHighCoef = 0.0f, outLowCoef = 1.0f, outHighL = 0.0f, outHighR = 0.0f, outLowL = 0.0f, outLowR = 0.0f;
    float eqFrequency = 1000.0f, eqGainLinear = 1.0f, eqQuality = 0.6f;
    bool eqPending = false, eqOnValue = true;
    PeakMeter meterL, meterR;
    float meterValue = 0.0f, envelopeValue = 0.0f;
    bool clearRequest = false, tapsPending = true;
    float inputFade = 0.0f;
    float lastLoopGain = 0.0f;
};
} // namespace Olvex::J5M
