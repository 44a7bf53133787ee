#pragma once

#include <cmath>

namespace Olvex::J5M
{
/** The linear gain of a level in dB: 10^(dB / 20). */
[[nodiscard]] inline float gainOfDecibels(float decibels) noexcept
{
    return std::pow(10.0f, decibels / 20.0f);
}

/** The same gain with the exponent taken as a product, 10^(0.05 × dB). 0.05 has no exact float,
    so this rounds apart from gainOfDecibels in the last place for some levels; the effects and
    engines that have always taken it keep it, so their renders stay as they were. */
[[nodiscard]] inline float gainOfDecibelsByProduct(float decibels) noexcept
{
    return std::pow(10.0f, 0.05f * decibels);
}
/** The level in dB of a linear gain: 20 log10(gain) (−inf for 0, NaN below). */
[[nodiscard]] inline float decibelsOfGain(float gain) noexcept
{
    return 20.0f * std::log10(gain);
}
} // namespace Olvex::J5M
