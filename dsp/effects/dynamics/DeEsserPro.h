#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Look-ahead de-esser: a fourth-order high-pass or band-pass detector, a 5 ms delayed signal,
    a hold-and-ramp gain and a split output in which only the part above the Suppress Freq
    low-pass is attenuated, never below the Suppression floor. Audition outputs the detector. */
class DeEsserPro : public EffectFrame
{
public:
    enum Parameter { detectFreq, detectMode, audition, threshold, suppression, supprFreq, att, rel, level, count };

    DeEsserPro(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float getGainState() const noexcept { return gainState; }
    [[nodiscard]] std::int32_t getDelaySamples() const noexcept { return delaySamples; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void designDetector(bool clear) noexcept;

    float detectHz = 1000.0f;
    bool bandpassMode = false, auditionOn = false;
    float thresholdDb = -30.0f, suppressionFloor = 0.0f, suppressHz = 1000.0f;
    float attackCoef = 1.0f, releaseCoef = 1.0f;
    float levelTarget = 1.0f;
    BlockGlide levelRamp;
    Biquad detectA, detectB, referenceFilter, suppressFilter;
    float envelopes[4] = {};
    std::atomic<float> detectLevel{0.0f};
    std::unique_ptr<float[]> delayL, delayR;
    std::int32_t ringLength = 0, delaySamples = 0, writeIndex = 0;
    float gainState = 1.0f; ///< starts at 1 (no reduction) before the first frame compares against it
    std::int32_t holdSamples = 0, holdCounter = 0;
    float rampStep = 1.0f;
    GainMeter gainMeter;
    PeakMeter outputL, outputR;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
