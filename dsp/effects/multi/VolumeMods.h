#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The unsteady level of a worn playback machine: a fast flutter and a slow wander of the level
    whose rates drift at random, a slowly varying amount, and random short dropouts. Two
    channels, in place or not; at Volume Depth 0 the output equals the input. */
class VolumeMods : public EffectFrame
{
public:
    enum Parameter
    {
        volDepth, volVary, volFastRate, volSlowRate, volBalance, volFastDrift, volSlowDrift, volStereo, volDropOuts,
        volDepthOffset, count
    };
    /** The table declares nine primary rows; the tenth ("VolDepthOffset") is a parameter too. */
    static constexpr int primaryCount = 9;
    /** Points of the cycle wave both LFOs read. */
    static constexpr int waveLength = 10000;

    VolumeMods(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Entry i of the cycle wave (0 at 0 and 5000, -1 at 2500, +1 at 7500). */
    [[nodiscard]] static float waveEntry(int i) noexcept;
    /** The LFO value of phase p (0..1): the wave mapped to 0..1, interpolated, never below 0. */
    [[nodiscard]] static float lfoValue(float phase) noexcept;

    // Read by tests.
    [[nodiscard]] float getDropoutEnvelope(int channel) const noexcept { return dropoutEnvelope[channel & 1]; }
    [[nodiscard]] std::int32_t getDropoutCounter(int channel) const noexcept { return dropoutCounter[channel & 1]; }
    [[nodiscard]] float getFastWeight() const noexcept { return fastWeight; }
    [[nodiscard]] float getSlowWeight() const noexcept { return slowWeight; }
    [[nodiscard]] float getDepth() const noexcept { return depth; }
    [[nodiscard]] float getDropoutDepth() const noexcept { return dropoutDepth; }
    [[nodiscard]] float getDropoutLengthMinimum() const noexcept { return dropoutLengthMin; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** At depth 0 (no drop-outs either) every gain is 1. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override { return depth == 0.0f && dropoutDepth == 0.0f; }

private:
    /** Snaps every glide and smoothed value to its target (setStreamInfo and lasting silence). */
    void snapSmoothed() noexcept;

    // parameters
    float fastRate = 5.0f, slowRate = 0.5f;              ///< base rates, Hz
    float fastStereoOffset = 0.0f, slowStereoOffset = 0.0f; ///< right channel's phase lead, cycles
    float stereo = 0.0f;
    float dropoutLengthMin = 0.0f, dropoutLengthRange = 0.0f; ///< seconds
    float dropoutIntervalMin = 0.0f, dropoutIntervalRange = 0.0f;
    float fastDrift = 0.0f, slowDrift = 0.0f; ///< octaves
    float balance = 0.5f;
    float depth = 0.0f;
    float depthOffset = 1.0f;
    float dropoutDepth = 1.0f;
    float vary = 0.0f; ///< 0.8 x Volume Vary

    // smoothed and random state
    float smoothedFastRate = 5.0f, smoothedSlowRate = 0.5f;
    float driftingFastRate = 5.0f, driftingSlowRate = 0.5f;
    float currentFastStereoOffset = 0.0f, currentSlowStereoOffset = 0.0f;
    float dropoutEnvelope[2] = {1.0f, 1.0f};
    std::int32_t dropoutCounter[2] = {0, 0};
    float currentBalance = 0.5f;
    BlockGlide currentDepth;
    BlockGlide currentDropoutDepth{1.0f, 0.0f};
    float varyLevel = 0.0f, varyStep = 0.0f;
    float rateCoefficient = 0.0f;     ///< one-pole of 10 Hz
    float dropoutCoefficient = 0.0f;  ///< one-pole of 20 Hz
    float fastWeight = 0.0f, slowWeight = 0.0f;
    float fastPhase = 0.0f, slowPhase = 0.0f; ///< cycles
    float fastIncrement = 0.0f, slowIncrement = 0.0f;
    std::int32_t fastRateCounter = 1, slowRateCounter = 1, varyCounter = 1, dropoutIntervalCounter = 1;
};
} // namespace Olvex::J5M
