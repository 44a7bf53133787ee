#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo soft clipper: a driven static curve (tanh, sine or parabolic) applied as a per-sample
    gain, with optional first-order antiderivative anti-aliasing, stereo linking and release
    smoothing of the gain, an optional inter-sample-peak safety limiter, dry/wet mix, output level
    and peak meters ("imtl", "imtr", "omtl", "omtr", "rmet"). */
class SoftClipper : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        drive = 0,       ///< 1..10000 %
        curve = 1,       ///< "Tanh|Sine|Parabolic"
        postGain = 2,    ///< -100..0 dB, read as n^2
        mixRow = 3,      ///< 0..100 %
        outLevel = 4,    ///< -100..+12 dB, read as 4 n^2
        antiAliasing = 5,
        stereoLink = 6,
        releaseMode = 7,
        releaseTime = 8, ///< 0.1..100 ms
        truePeakLimit = 9
    };

    SoftClipper(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** The curve's gain f(u) / u (1 / k at u = 0). */
    [[nodiscard]] static float curveGain(int curve, float u) noexcept;
    /** The antiderivative of the curve in its argument units (2u for Tanh, u otherwise). */
    [[nodiscard]] static float curveIntegral(int curve, float w) noexcept;
    /** The curve's normalisation k: 0.5, 2 / pi, 1. */
    [[nodiscard]] static float curveScale(int curve) noexcept;

    [[nodiscard]] float getLimiterGain() const noexcept { return limiterGain; }
    [[nodiscard]] float getDetector(int ch) const noexcept { return detector[ch]; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void snapGlides() noexcept;
    [[nodiscard]] float antiAliasedGain(int ch, float u) noexcept;

    // targets and running values
    float driveTarget = 1.0f, driveCurrent = 1.0f;
    float levelTarget = 1.0f, levelCurrent = 1.0f;
    float postTarget = 1.0f, postCurrent = 1.0f;
    float wetTarget = 1.0f, wetCurrent = 1.0f;
    float dryTarget = 0.0f, dryCurrent = 0.0f;
    // settings
    int curveIndex = 0;
    float k = 0.5f;
    bool aa = false, link = false, release = false, truePeak = false;
    float releaseCoefficient = 0.0f;
    bool pendingReset = false;
    // gain states
    float gain[2] = {1.0f, 1.0f};
    float detector[2] = {1.0f, 1.0f}; ///< release detectors; start at 1 (no reduction)
    float previousArgument[2] = {0.0f, 0.0f};
    float previousFiltered[2] = {0.0f, 0.0f};
    Biquad preEmphasis;
    // safety limiter
    float limiterGain = 1.0f;
    float limiterRelease = 0.0f;
    float history1[2] = {0.0f, 0.0f}, history2[2] = {0.0f, 0.0f};
    static constexpr float truePeakSlope = 0.00104976f;
    // meters
    PeakMeter inputPeak[2], outputPeak[2];
    GainMeter reduction;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
