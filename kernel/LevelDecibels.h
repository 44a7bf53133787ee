#pragma once

#include <cmath>

namespace Tolvane
{
/** 20 / ln(10) in float: the decibels of one neper of amplitude. */
inline constexpr float kDecibelsPerNeper = 8.685889f;

/** The level in dB of a gain taken through the natural log, ln(gain) × 20 / ln(10): the meters,
    the filter response display and the instrument's "Level" text. It rounds apart from
    20 log10(gain) (the DSP library's decibelsOfGain) in the last place for some gains, so the
    two stay apart. −inf for 0, NaN below. */
[[nodiscard]] inline float decibelsByLog(float gain) noexcept
{
    return std::log(gain) * kDecibelsPerNeper;
}
} // namespace Tolvane
