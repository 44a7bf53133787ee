#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/blocks/filters/LatticeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Imposes the spectral envelope of one input channel (the modulator) on the other (the
    carrier) and writes the mono result to both outputs. Both inputs are split into a low and a
    high band; the low bands run, decimated to about 22 kHz, through the "Digital" core (order-48
    linear prediction of the modulator, all-pole filtering of the carrier, 720-sample blocks
    overlapped by half) or the "Analog" core (4 to 24 band-pass channels whose modulator
    envelopes gate the matching carrier bands). The high bands are mixed back separately. */
class Vocoder : public EffectFrame
{
public:
    static constexpr int maxBands = 24;
    static constexpr int blockLength = 720;
    static constexpr int lpcOrder = 48;

    Vocoder(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Frames per core step: (int)(fs / 22000), at least 1 (rates below 22 kHz run the core at
        the full rate instead of dividing by 0). */
    [[nodiscard]] int getDecimation() const noexcept { return decimationGrid.period(); }
    [[nodiscard]] bool isDigital() const noexcept { return digital; }
    [[nodiscard]] int getActiveBands() const noexcept { return activeBands; }
    [[nodiscard]] float getFormantFactor() const noexcept { return formantFactor; }
    [[nodiscard]] float getReleaseCoefficient() const noexcept { return release; }
    /** The synthesis gain of the last LPC block (residual scale x vocoder mix x 28 / F). */
    [[nodiscard]] float getSynthesisGain() const noexcept { return synthesisGain; }
    /** Envelope of analog band j. */
    [[nodiscard]] float getBandEnvelope(int j) const noexcept { return bands[j].envelope; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Band
    {
        float f = 0.0f, f2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
        float q = 0.0f;
        float g = 0.0f, g2 = 0.0f;
        float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f, t4 = 0.0f;
        float envelope = 0.0f;
        float attack = 0.0f, release = 0.0f;

        void clearState() noexcept { s1 = s2 = s3 = s4 = t1 = t2 = t3 = t4 = envelope = 0.0f; }
    };

    void updateBank() noexcept;
    /** One core step of count bands from set: their alternating sum, before the gains. */
    [[nodiscard]] static float bankStep(Band* set, int count, float modIn, float carIn) noexcept;
    [[nodiscard]] float digitalStep(float modulatorLow, float carrierLow) noexcept;
    [[nodiscard]] float analogStep(float modulatorLow, float carrierLow) noexcept;
    void lpcBlock(float* modulator, float* carrier) noexcept;

    // Parameters ----
    bool digital = false;
    int bandCount = 14;
    int activeBands = 0;
    bool dirty = true;
    bool modulatorIsRight = false;
    float lowBand = 0.0f, highBand = 0.0f; ///< radians per full-rate sample
    float logLin = 0.0f;
    float resonance = 0.0f;
    float attack = 0.0f, release = 0.0f;
    float envelopeStepScale = 1.0f; ///< D / 2: the envelopes' coefficients are per D / 2 frames
    float formantFactor = 1.0f;
    float bankGain = 0.0f;
    float modulatorMix = 0.0f, modulatorHigh = 0.0f, highEnvelope = 0.0f, vocoderMix = 0.0f, vocoderHigh = 0.0f, carrierMix = 0.0f;

    // Front end and decimation ----
    FrameGrid decimationGrid; ///< the bank's steps, at the last frame of each cell, on every frame since the reset
    float lowCutState = 0.0f, lowCutCoefficient = 0.0f;
    float heldOutput = 0.0f;
    float previousCarrierLow = 0.0f, previousModulatorLow = 0.0f;
    float analogGuard = 1e-8f; ///< alternates sign every core step
    HalfBandPair carrierSplit, modulatorSplit, outputFilter;

    // Cores ----
    Band bands[maxBands];
    /** A retune of a running bank starts a bank from rest and crossfades to it over 20 ms from
        the one that ran (retuned in place, the filters and envelopes of a moved band swelled);
        a change during the crossfade brings its end within 10 ms, then starts its own. */
    Band fadeBands[maxBands];
    int fadeActiveBands = 0;
    float fadeBankGain = 0.0f;
    int fadeStepsLeft = 0;
    float fadeStep = 1.0f; ///< the fading bank's weight per core step left
    float tunedLow = -1.0f, tunedHigh = -1.0f, tunedLogLin = -1.0f, tunedResonance = -1.0f, tunedFormant = -1.0f;
    float carrierA[blockLength] = {}, carrierB[blockLength] = {}, modulatorA[blockLength] = {}, modulatorB[blockLength] = {};
    float window[blockLength] = {};
    float resampled[2 * blockLength] = {};
    int indexA = 0, indexB = blockLength / 2;
    LatticeFilter synthesis;
    float reflection[lpcOrder] = {};
    float synthesisGain = 0.0f;
    int bandClearCountdown = 0, blockClearCountdown = 0;
};
} // namespace Olvex::J5M
