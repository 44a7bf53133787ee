#pragma once

#include "engine/filters/dsp/VSimd.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Tolvane::Dsp
{
/** Identity within ±knee; beyond it a tanh knee towards ±2 × knee (slope 1 at the knee, never
    reached). Infinity maps to ±2 × knee; NaN passes. Loops that may run without loss (full
    feedback, full resonance) pass their state through it, so they ring at a bounded level
    instead of growing. */
[[nodiscard]] inline float softCeiling(float x, float knee) noexcept
{
    const float a = std::fabs(x);
    if (!(a > knee))
        return x;
    return std::copysign(knee + knee * std::tanh((a - knee) / knee), x);
}

/** softCeiling of lanes 0 and 1, taken apart: the rare case, kept out of the callers' loops. */
[[nodiscard, gnu::noinline, gnu::cold]] inline VSimd<float, 2> softCeilingLanes(VSimd<float, 2> x, float knee) noexcept
{
    return VSimd<float, 2>(softCeiling(x.lane(0), knee), softCeiling(x.lane(1), knee));
}

/** Whether every lane of x lies within the knee, where softCeiling passes x unchanged. One
    integer comparison of the magnitudes' bit patterns decides it without taking the lanes apart:
    for a knee ≥ 0 the patterns order as the magnitudes do, and infinities and NaN (patterns above
    every finite one) count as outside. */
[[nodiscard]] inline bool insideCeiling(VSimd<float, 2> x, float knee) noexcept
{
    using Bits = xsimd::batch<std::int32_t, xsimd::sse2>;
    const Bits magnitude = xsimd::bitwise_cast<Bits>(x.v) & Bits(0x7fffffff);
    return knee >= 0.0f && !xsimd::any(magnitude > Bits(std::bit_cast<std::int32_t>(knee)));
}

/** softCeiling of each lane: x itself where insideCeiling, else the lanes' own path. */
[[nodiscard]] inline VSimd<float, 2> softCeiling(VSimd<float, 2> x, float knee) noexcept
{
    if (!insideCeiling(x, knee)) [[unlikely]]
        return softCeilingLanes(x, knee);
    return x;
}

/** The wet output of the resonant filter modules passes softCeiling at this knee: signals up to
    +6 dBFS are untouched, and no setting takes the output beyond +12 dBFS (a full-scale sine at
    a high resonance peak, or a bass-compensated ladder, would otherwise reach about +18 dBFS). */
inline constexpr float filterOutputKnee = 2.0f;

template <typename T>
[[nodiscard]] inline T limitFilterOutput(T y) noexcept
{
    return softCeiling(y, filterOutputKnee);
}
} // namespace Tolvane::Dsp
