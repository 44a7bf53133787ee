#pragma once

namespace Olvex::J5M
{
/** v limited to lo..hi; NaN gives lo, so a bad argument can never reach a coefficient. */
[[nodiscard]] constexpr float limitTo(float v, float lo, float hi) noexcept { return v >= lo ? (v <= hi ? v : hi) : lo; }
[[nodiscard]] constexpr double limitTo(double v, double lo, double hi) noexcept { return v >= lo ? (v <= hi ? v : hi) : lo; }
} // namespace Olvex::J5M
