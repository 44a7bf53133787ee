#pragma once

#include <algorithm>
#include <cmath>

namespace Tolvane
{
/** A normalised value bounded to 0..1, a NaN to 0 (every module takes its values as in 0..1, and
    a source or a curve may give one): the modulated values of every modulation target, and
    the value a parameter definition's target gives back. −0 stays −0. */
[[nodiscard]] inline float clampNormalised(float v) noexcept
{
    return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
}

/** A normalised value bounded to 0..1 where every value that is not finite gives 0 (an
    infinity too, where clampNormalised gives 1 for +inf): a value a text was read back to (the
    oscillators' typed "Level", the engine's host text queries). */
[[nodiscard]] inline float finiteNormalised(float v) noexcept
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
} // namespace Tolvane
