#pragma once

#include <cmath>
#include <concepts>
#include <type_traits>

namespace Olvex::J5M
{
/** The per-sample decay of a one-pole follower with time constant `seconds` at `rate` Hz:
    exp(−1 / (seconds × rate)), the product taken first. */
[[nodiscard]] inline float timeConstantDecay(float seconds, float rate) noexcept
{
    return std::exp(-1.0f / (seconds * rate));
}

/** The one-pole coefficient of the same follower, 1 − timeConstantDecay: the step toward the
    target each sample (y += c (x − y)). Forms that scale the rate's reciprocal or divide a
    constant other than 1 by the rate round apart from this and keep their own expression. */
[[nodiscard]] inline float timeConstantCoefficient(float seconds, float rate) noexcept
{
    return 1.0f - timeConstantDecay(seconds, rate);
}

/** The per-sample decay of a one-pole follower whose rate is `perSecond` (its reciprocal time
    constant) at `rate` Hz: exp(−perSecond / rate). Forms over the rate's reciprocal
    (perSecond × (1 / rate)) round apart and keep their own expression. */
[[nodiscard]] inline float decayOfRate(float perSecond, float rate) noexcept
{
    return std::exp(-perSecond / rate);
}

/** The one-pole coefficient of the same follower, 1 − decayOfRate: the step toward the target
    each sample (y += c (x − y)). */
[[nodiscard]] inline float coefficientOfRate(float perSecond, float rate) noexcept
{
    return 1.0f - decayOfRate(perSecond, rate);
}

/** The frames a time of `milliseconds` spans at `rate` Hz: ms × 0.001 × rate, the scale to
    seconds taken first, in the precision of the time (a rate in float is exact in double). Forms
    that take the rate first (ms × rate × 0.001) or divide by 1000 round apart from this and keep
    their own expression. */
template <typename T>
    requires std::same_as<T, float> || std::same_as<T, double>
[[nodiscard]] constexpr T framesOfMilliseconds(T milliseconds, std::type_identity_t<T> rate) noexcept
{
    if constexpr (std::same_as<T, float>)
        return milliseconds * 0.001f * rate;
    else
        return milliseconds * 0.001 * rate;
}
} // namespace Olvex::J5M
