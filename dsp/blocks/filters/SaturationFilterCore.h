#pragma once

#include "dsp/blocks/filters/SaturationSection.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One channel of the saturation filter effect: the twin of SaturationModel (same parameters and
    type lists, a different circuit): a four-stage low-pass cascade with a 10 Hz high-passed
    resonance loop, the 23-way tap mix, a waveshaper with six characters and fixed output band
    limits. Nothing allocates. */
struct SaturationFilterCore
{
    SaturationFilterCore() noexcept;

    /** fs in Hz: clears the states, sets the 10 and 40 Hz sections, 300 Hz high-pass and 700 Hz
        low-pass, and marks both types for re-applying. */
    void setSampleRate(float rate) noexcept;
    /** T = 1 / fs: the 10 and 40 Hz sections, then clears output histories, biases, stages and
        the loop; the next setMode re-applies the saturation type. */
    bool setSamplePeriod(float T) noexcept;
    /** x is the cube of a normalised frequency. */
    void setNormalisedCutoff(float x) noexcept;
    /** As setNormalisedCutoff without the cube root. */
    void setCutoffLinear(float x) noexcept;
    /** 0..1. */
    void setResonance(float x) noexcept;
    /** 0..1. */
    void setDriveAmount(float x) noexcept;
    void setOutputHighpass(float q) noexcept { outHp.setHighpass(q); }
    void setOutputLowpass(float q) noexcept { outLp.setLowpass(q); }
    void setFeedbackSections() noexcept;
    void setMode() noexcept;
    void applySaturationType() noexcept;
    float processSample(float x) noexcept;

    std::int32_t appliedFilterType = -1, filterType = 0, appliedSaturationType = -1, saturationType = 0;
    // parameters
    float cutoff = 0.01f; ///< 1 = Nyquist, 4e-6..0.99
    float drive = 0.0f;   ///< 0..1
    float sampleRate = 44100.0f;
    float samplePeriod = 1.0f / 44100.0f;
    float resonanceFeedback = 0.0f, resonanceCurve = 0.0f;
    // derived
    float baseInputGain = 0.0625f;
    float inputGain = 0.0f, cleanGain = 0.0f, shaperGain = 0.0f;
    float postBiasTarget = 0.0f, preBiasTarget = 0.0f, directWeight = 0.0f, heldWeight = 0.0f, rectifierGain = 0.0f;
    float postBias = 0.0f, preBias = 0.0f;
    std::int32_t biasGliding = 0;
    float holdPhase = 0.0f, holdRate = 0.0f, heldValue = 0.0f;
    float smoothedCutoff = 0.01f;
    float cutoffCopy = 0.01f; ///< kept for the layout, not read here
    float feedbackCurve[3] = {4.5f, 1.8f, -1.2f};
    float tapWeights[5] = {0, 0, 0, 0, 1};
    // state
    float stage1 = 0.0f, stage2 = 0.0f, stage3 = 0.0f, stage4 = 0.0f, previousStage4 = 0.0f, feedbackSignal = 0.0f;
    SaturationSection feedbackHp; ///< 10 Hz, on the loop
    SaturationSection inputHp;    ///< 40 Hz, kept up to date, not used by processSample
    SaturationSection outLp, outHp;
    std::int32_t mask = 0;
    // The cutoff's and the biases' glides, written per frame of 44.1 kHz, at the rate.
    RateGlide cutoffGlide{0.95f, 0.05f}, biasGlide{1.0f - 1e-4f, 1e-4f};
    /** The loop gain's share that keeps a cutoff's resonance as near to oscillation as at
        44.1 kHz (1 there). */
    float loopCorrection = 1.0f;

private:
    void clearStates() noexcept;
    void setRateGlides() noexcept;
    void setLoopCorrection() noexcept;
};
} // namespace Olvex::J5M
