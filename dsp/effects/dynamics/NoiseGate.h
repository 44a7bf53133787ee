#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo-linked noise gate with 6 dB threshold hysteresis, a linear attack ramp, a hold time and
    an exponential release down to a depth floor, with an optional Denoise Filter: a low-pass
    whose cutoff falls in octave steps from 22 kHz toward 362 Hz as the high-frequency content
    falls below a second threshold. */
class NoiseGate : public EffectFrame
{
public:
    enum Parameter { thresh, attack, hold, release, depth, denoiseFilter, denoiseFilterThresh, count };

    NoiseGate(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float getGain() const noexcept { return gain; }
    [[nodiscard]] float getCutoff() const noexcept { return cutoff; }
    /** The denoise low-pass's coefficient c (y = (c + 1) / 2 (v + v'), v = x - c v') at cutoffHz:
        -sin(pi/4 - t) / sin(pi/4 + t), t = pi f / fs, with f held short of half the rate (22 kHz
        passes half of 32 kHz). */
    [[nodiscard]] static float denoiseCoefficient(float cutoffHz, float fs) noexcept;
    [[nodiscard]] std::int32_t getHoldCounter() const noexcept { return holdCounter; }
    /** For tests: presets the hold counter. */
    void setHoldCounterForTest(std::int32_t value) noexcept { holdCounter = value; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Band
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        float run(float x) noexcept
        {
            const float v = x - a1 * s1 - a2 * s2;
            const float y = b0 * v + b1 * s1 + b2 * s2;
            s2 = s1;
            s1 = v;
            return y;
        }
    };
    void clearDenoise() noexcept;
    void resetDynamicState() noexcept;

    float openThreshold = 1.0f, closeThreshold = 0.5f, activeThreshold = 0.5f;
    float depthFloor = 0.0f, attackStep = 1.0f, releaseFactor = 0.0f;
    std::int32_t holdSamples = 0, holdCounter = 0;
    float gain = 1.0f;
    bool denoiseOn = false, denoiseWasOn = false;
    Band bands[6];
    float bandEnvelope[6] = {}, bandRise[6] = {}, bandFall[6] = {};
    float denoiseThreshold = 1.0f, denoiseActiveThreshold = 1.0f;
    float cutoffTarget = 22000.0f, cutoff = 22000.0f, cutoffCoef = 0.0f, cutoffOpenCoef = 0.0f, cutoffCloseCoef = 0.0f;
    float lowpassL = 0.0f, lowpassR = 0.0f;
    StereoPeakMeters meters;
    GainMeter gainHold;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
