#pragma once

#include <cmath>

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
} // namespace Olvex::J5M
