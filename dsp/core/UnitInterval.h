#pragma once

namespace Olvex::J5M
{
/** v held in 0..1, a NaN (and −0) to +0: v > 0 ? min(v, 1) : 0. The kernel's clampNormalised
    tests v >= 0 and keeps −0, so the two stay apart. */
[[nodiscard]] constexpr float unitClamped(float v) noexcept
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace Olvex::J5M
