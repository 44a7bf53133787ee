#pragma once

#include "dsp/blocks/filters/SaturationSection.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One channel of an analogue-style filter with a drive stage: a resonant four-pole low-pass
    cascade whose five taps mix into one of 23 responses ("LP4|LP3|...|HP1_AP3"), then a
    saturation stage with six characters ("Resample|Bit Crush|Rectify|Hard Clip|Distort|Overdrive")
    and their band limits. Owners write filterType and saturationType, call setMode when either
    changed and applySaturationType when the drive changed. Nothing allocates. */
struct SaturationModel
{
    SaturationModel() noexcept;

    /** T = 1 / fs; the next setMode re-applies the type for the new rate. */
    bool setSamplePeriod(float T) noexcept;
    /** x is the cube of a normalised frequency; the curve undoes the cube. */
    void setNormalisedCutoff(float x) noexcept;
    /** 0..1. */
    void setResonance(float x) noexcept;
    /** 0..1. */
    void setDriveAmount(float x) noexcept;
    /** q = 2F / fs. */
    void setInputHighpass(float q) noexcept { inHp.setHighpass(q, false); }
    void setOutputHighpass(float q) noexcept { outHp.setHighpass(q); }
    void setOutputLowpass(float q) noexcept { outLp.setLowpass(q); }

    void applySaturationType() noexcept;
    void setMode() noexcept;
    void updateCoefficients() noexcept;

    /** The saturation filter's per-sample operation (cutoff glide, mask, rectifier, hold). */
    float processSample(float x) noexcept;
    /** The synth engine's: no cutoff glide, no mask, no hold. */
    float processSampleFixed(float x) noexcept;
    /** No input high-pass, no mask, no rectifier, no hold; lastOutput is not written. */
    float processSampleLean(float x) noexcept;

    float lastOutput = 0.0f;
    // pole terms of the cutoff
    float poleA = 0.0f, pole = 0.0f, poleB = 0.0f, twoPole = 0.0f, negPoleSquared = 0.0f;
    std::int32_t appliedFilterType = -1, filterType = 0, appliedSaturationType = -1, saturationType = 0;
    // parameters
    float cutoff = 0.01f; ///< 1 = Nyquist, 4e-6..0.99
    float drive = 0.0f;   ///< 0..1
    float samplePeriod = 1.0f / 44100.0f;
    float resonanceFeedback = 0.0f, resonanceCurve = 0.0f;
    float baseInputGain = 0.25f;
    // derived from the saturation type and drive
    float inputGain = 0.0f, cleanGain = 0.0f, shaperGain = 0.0f;
    float postBiasTarget = 0.0f, preBiasTarget = 0.0f;
    float directWeight = 0.0f, heldWeight = 0.0f, rectifierGain = 0.0f;
    float inputOffset = 1e-10f; ///< flips sign at every applySaturationType
    float postBias = 0.0f, preBias = 0.0f;
    std::uint8_t biasGliding = 0;
    float holdPhase = 0.0f, holdRate = 0.0f;
    float lowCutoffBias = 0.001f;
    float heldValue = 0.0f;
    float smoothedCutoff = 0.01f;
    float lowCutoffThreshold = 200.0f / 44100.0f;
    float tapWeights[5] = {0, 0, 0, 0, 1};
    // state
    float feedback1 = 0.0f, feedback2 = 0.0f;
    float energy = 0.0f;
    float stageInput = 0.0f;
    float stage1 = 0.0f, stage2 = 0.0f, stage3 = 0.0f, stage4 = 0.0f;
    SaturationSection inHp, outLp, outHp;
    std::int32_t mask = 0;
    // The cutoff's, the biases' and the loop energy's glides, written per frame of 44.1 kHz,
    // at the rate.
    RateGlide cutoffGlide{0.95f, 0.05f}, biasGlide{1.0f - 1e-4f, 1e-4f}, energyGlide{0.995f, 0.005f};

private:
    void setPoleTerms(float c) noexcept;
    void glideBiases() noexcept;
    /** Resonance loop and cascade; returns the tap mix and writes s0. */
    float filter(float xIn) noexcept;
    float shape(float y2, bool useMask) const noexcept;
};
} // namespace Olvex::J5M
