#pragma once

#include "dsp/core/TimeConstants.h"
#include "engine/filters/dsp/VSimd.h"

#include <cmath>

namespace Tolvane::Dsp
{
/** Cutoff of the DC blocker at the wet output of the saturating filter voices, in Hz. A
    saturating loop turns the uneven peaks of a filtered saw into an offset (up to a third of
    the output's peak); the blocker takes it out within about 50 ms of a note's start while a
    40 Hz bass loses 0.25 dB. */
inline constexpr float filterDcBlockerHz = 10.0f;

/** The one-pole DC blocker x − m, with m the running mean (m += g (x − m)): a zero at DC and a
    pole at 1 − g. T is float or VSimd lanes (one g for every lane). Three operations a sample;
    nothing allocates; audio thread. */
template <typename T>
struct DcBlocker
{
    T mean{};      ///< the offset taken out, per lane
    float g = 0.0f; ///< 1 − exp(−2π fc / fs); 0 passes the input unchanged

    /** The coefficient of a cutoff (Hz) at a sample rate (Hz), and the mean back to 0. A rate
        that is not positive leaves the input unchanged. */
    void reset(float cutoffHz, float sampleRate) noexcept
    {
        g = sampleRate > 0.0f ? Olvex::J5M::coefficientOfRate(6.2831855f * cutoffHz, sampleRate) : 0.0f;
        mean = T{};
    }

    [[nodiscard]] static T step(T x, T& m, T gain) noexcept
    {
        const T y = x - m;
        m = m + gain * y;
        return y;
    }
    /** One sample. */
    [[nodiscard]] T process(T x) noexcept { return step(x, mean, T(g)); }
};
} // namespace Tolvane::Dsp
