#pragma once

#include <cmath>

namespace Olvex::J5M
{
// The limits every filter, resonator and oscillator of the library is designed inside, kept in
// this one place. A design is held only where it would turn unstable or fold over: formulas
// written for 44.1 kHz and up put fixed corners (a 22 kHz low-pass, a 16 kHz band) at or past
// half the rate at lower host rates, where a bilinear tangent, a one-pole polynomial or a
// resonator pole leaves its stable range. Design frequencies stop just short of half the rate;
// sections whose coefficient form is an approximation that fails sooner (a Chamberlin
// state-variable pair, a first-order allpass from 2 pi f / fs) also hold their coefficient. No
// design the effects give at 44.1 kHz and up reaches a limit: there every design is used as
// given (22 kHz is 0.4989 of 44.1 kHz).

/** The highest design frequency as a fraction of the sample rate: short of half the rate, where
    a frequency folds over and a bilinear tangent is infinite (it is 318 here). */
inline constexpr float maxDesignRatio = 0.499f;

/** hz / fs held in 0..maxDesignRatio, given 1 / fs; a negative or NaN frequency gives 0. */
[[nodiscard]] constexpr float designRatio(float hz, float inverseRate) noexcept
{
    const float r = hz * inverseRate;
    return r > 0.0f ? (r < maxDesignRatio ? r : maxDesignRatio) : 0.0f;
}

/** A normalised frequency (cycles per sample) held in 0..maxDesignRatio; NaN gives 0. */
[[nodiscard]] constexpr float designRatio(float ratio) noexcept
{
    return ratio > 0.0f ? (ratio < maxDesignRatio ? ratio : maxDesignRatio) : 0.0f;
}

/** hz held in 0..maxDesignRatio x fs; a negative or NaN frequency gives 0. */
[[nodiscard]] constexpr float designFrequency(float hz, float sampleRate) noexcept
{
    const float top = maxDesignRatio * sampleRate;
    return hz > 0.0f ? (hz < top ? hz : top) : 0.0f;
}

/** The lowest rate at which a coefficient formula in 1/fs fitted at 44.1 kHz and up is
    evaluated, for sections that leave their stable range below it: under it they keep their
    44.1 kHz coefficients, and their corners move down with the rate. */
inline constexpr float lowestFittedRate = 44100.0f;

/** fs, or lowestFittedRate when fs is below it (or NaN). */
[[nodiscard]] constexpr float fittedRate(float fs) noexcept { return fs > lowestFittedRate ? fs : lowestFittedRate; }

/** The library's one-pole coefficient (J5Effect::onePoleCoefficient) at the design limit: the
    largest step a smoother or one-pole low-pass takes. Coefficients given by a formula in 1/fs
    rather than by a frequency stop here. */
inline constexpr float maxOnePoleCoefficient = maxDesignRatio * (6.2831853f + 17.7f * (maxDesignRatio * maxDesignRatio - maxDesignRatio));

/** The coefficient c of a two-integrator section (band += c (x - low - q band); low += c band),
    which rings on without decaying once c^2 + 2 q c reaches 4: held at 95 % of that bound for the
    damping q (>= 0), above every design the effects give from 44.1 kHz up (Vinyl's crackle
    filter at 14 kHz reaches 93 % there). A NaN gives 0. */
[[nodiscard]] inline float stableIntegratorCoefficient(float c, float q) noexcept
{
    const float bound = 0.95f * (std::sqrt(q * q + 4.0f) - q);
    return c > 0.0f ? (c < bound ? c : bound) : 0.0f;
}

/** The coefficient c of the same section held where its band output at half the rate stays at
    the band's centre gain 1 / q: 2 (sqrt(q^2 + 1) - q) (0.83 at q = 1, 0.47 at q = 2), well inside
    the ringing bound. Sections inside a feedback loop hold this one, so the loop never gains
    more near half the rate than at the band. A NaN gives 0. */
[[nodiscard]] inline float flatIntegratorCoefficient(float c, float q) noexcept
{
    const float bound = 2.0f * (std::sqrt(q * q + 1.0f) - q);
    return c > 0.0f ? (c < bound ? c : bound) : 0.0f;
}

/** The largest magnitude of a first-order allpass coefficient, just inside the +-1 where it turns
    unstable. One given as 1 - 2 pi f / fs (or from any other approximation of the prewarped form)
    passes -1 below half the rate; a low corner at a high rate comes near it from inside (a
    phaser's sweep bottom reaches 0.9997 at 192 kHz) and is used as given. */
inline constexpr float maxAllpassCoefficient = 0.9999f;

/** An allpass coefficient held inside +-maxAllpassCoefficient (a NaN gives 0). */
[[nodiscard]] constexpr float stableAllpassCoefficient(float a) noexcept
{
    constexpr float limit = maxAllpassCoefficient;
    return a > -limit ? (a < limit ? a : limit) : (a <= -limit ? -limit : 0.0f);
}
} // namespace Olvex::J5M
