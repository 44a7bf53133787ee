#pragma once

#include "dsp/core/Denormals.h"

#include <cmath>

namespace Olvex::J5M
{
/** A per-frame glide y += (x - y) take (y keep + x take) written for 44.1 kHz, carried to the
    rate of period T so that it takes the same time in seconds; at 44.1 kHz the constants
    themselves. */
struct RateGlide
{
    float keep, take;

    static RateGlide forPeriod(float keep44, float take44, float T) noexcept
    {
        const float frames = 44100.0f * T; // exactly 1 at 44.1 kHz
        if (frames == 1.0f || !(frames > 0.0f))
            return {keep44, take44};
        const auto keep = static_cast<float>(std::pow(static_cast<double>(keep44), static_cast<double>(frames)));
        return {keep, 1.0f - keep};
    }
};

/** First-order section of the saturation blocks: gain a, pole c and the history. The pole comes
    from q = 2F / fs through angle q pi/2 and c = (cos - sin) / (cos + sin). */
struct SaturationSection
{
    /** Pole for a normalised frequency q; q below 0.00001 uses angle 0.000015707963 and, when
        clampHigh, q above 0.999 uses 1.5692255. */
    static float poleFor(float q, bool clampHigh) noexcept;

    void setHighpass(float q, bool clampHigh = true) noexcept
    {
        c = poleFor(q, clampHigh);
        a = (1.0f + c) * 0.5f;
    }
    void setLowpass(float q) noexcept
    {
        c = poleFor(q, true);
        a = (1.0f - c) * 0.5f;
    }
    float highpass(float in) noexcept
    {
        y = a * (in - x) + c * y;
        x = in;
        return y;
    }
    float lowpass(float in) noexcept
    {
        y = a * (in + x) + c * y;
        x = in;
        return y;
    }
    void clearHistory() noexcept { x = y = 0.0f; }

    float a = 0.0f; ///< gain
    float c = 0.0f; ///< pole
    float x = 0.0f; ///< previous input
    float y = 0.0f; ///< previous output
};

/** Tap weights (cascade input, stages 1-4) of the saturation blocks' 23 filter types; any other
    index gives all zeros. */
void saturationTapWeights(int filterType, float weights[5]) noexcept;

/** Band limits and biases that setMode applies for a saturation type. */
struct SaturationTypeSetting
{
    float postBiasTarget, preBiasTarget;
    int mask;
    float outputHighpassHz, outputLowpassHz;
    bool keepsBiases; ///< Bit Crush: biases, targets and gliding stay as they are
};
SaturationTypeSetting saturationTypeSetting(int saturationType) noexcept;

/** The magnitude below which the saturation filters' states are set to 0 (flushTiny). */
inline constexpr float saturationStateFloor = 1e-18f;
} // namespace Olvex::J5M
