#pragma once

#include "dsp/core/Denormals.h"
#include "dsp/core/xvParameterType.h"

#include <algorithm>
#include <cstdint>

namespace Olvex::J5M
{
/** The band design that ThreeBandEQ and FourBandEQ share: one-pole low and high shelves around a
    state-variable peaking band, with the stylised display curve. Inputs are normalised values;
    every gain law is exp(0.115 x dB), about 10^(dB/20). */
namespace ThreeBandDesign
{
/** Band gain range in dB (each gain row spans -15..+15). */
inline constexpr float range = 15.0f;

extern const xvParameterTypeCutBoost bandGainType; ///< -15..+15 dB
extern const xvParameterTypeCutBoost outputType;   ///< -20..+20 dB
extern const xvParameterTypeExp lowFreqType;       ///< 20..1000 Hz
extern const xvParameterTypeExp midFreqType;       ///< 40..16000 Hz
extern const xvParameterTypeExp highFreqType;      ///< 2000..20000 Hz
extern const xvParameterTypeQ qType;               ///< shows Q = 1 / (2 - 1.9 n)

struct Shelf
{
    float k; ///< one-pole coefficient
    float g; ///< gain term: 1 + 2 g is the shelf's gain
};
struct Mid
{
    float F;  ///< SVF frequency coefficient
    float mg; ///< gain term: 1 + 2 mg is about the gain at the centre
    float d;  ///< damping, doubled for a cut
};

[[nodiscard]] Shelf low(float gain, float freq, float inverseRate) noexcept;
[[nodiscard]] Mid mid(float gain, float freq, float q, float inverseRate) noexcept;
[[nodiscard]] Shelf high(float gain, float freq, float inverseRate) noexcept;
/** exp(4.6052 n - 2.3026): 0.1 .. 10. */
[[nodiscard]] float output(float n) noexcept;
/** The SVF coefficient of (x = f / fs, damping d). */
[[nodiscard]] float svfCoefficient(float x, float d) noexcept;

/** The damping limit of a gliding mid band: m + m^3 (0.3 + 0.15 m^2), m = 1.98 - F. */
[[nodiscard]] inline float glideDampingLimit(float F) noexcept
{
    const float m = 1.98f - F;
    return m + m * m * m * (0.3f + 0.15f * m * m);
}

struct MidState
{
    float bp = 0.0f, lp = 0.0f, xp = 0.0f;
};
struct ShelfState
{
    float L = 0.0f, H = 0.0f, yp = 0.0f;
};

/** The peaking band on x: answers x + bp. The 1e-8 keeps bp away from denormals. */
inline float runMid(MidState& s, float x, float F, float mg, float d) noexcept
{
    const float v = ((s.xp + x) * mg + 1e-8f - s.bp) * d - s.lp;
    s.bp += F * v;
    s.lp += F * s.bp;
    s.xp = x;
    return x + s.bp;
}

/** Both shelves on the mid band's output y. */
inline float runShelves(ShelfState& s, float y, float kL, float gL, float kH, float gH) noexcept
{
    const float sum = s.yp + y;
    s.L += kL * (gL * sum - s.L);
    s.H += kH * (sum - s.H);
    s.yp = y;
    return y + s.L + gH * (2.0f * y - s.H);
}

/** Sets the shelf states below 1e-8 in magnitude to 0; called after every frame, so a tail
    reaches 0 at the same frame whatever the calls. */
inline void flushShelves(ShelfState& s) noexcept
{
    flushTiny(s.L, 1e-8f);
    flushTiny(s.H, 1e-8f);
}

// Display curve in dB over n points on a log axis from 20 Hz (point 0) to 20 kHz (point n - 1) ----

/** Adds the mid bump of (gain, freq, q) when |mg| > 0.01. */
void addMidBump(float* points, int n, float gain, float freq, float q) noexcept;
/** Adds the steps, transitions and plateaus of the low shelf (lowGain, lowFreq) and the high
    shelf (highGain, highFreq). */
void addShelves(float* points, int n, float lowGain, float lowFreq, float highGain, float highFreq) noexcept;
} // namespace ThreeBandDesign
} // namespace Olvex::J5M
