#pragma once

#include <cmath>

namespace Olvex::J5M
{
/** The magnitude below which the library's effects take a decaying state (a DC blocker, a
    one-pole, a filter's memory) for silence: about -300 dB, far under any audible level, and
    reached long before the state would turn subnormal (below 1.2e-38) and slow every operation
    on it. Blocks with their own floor pass it (1e-8 where a state feeds a gain, 1e-18, 1e-20). */
inline constexpr float tinyStateFloor = 1e-15f;

/** x, or 0 where its magnitude is below floor; a NaN passes unchanged. */
[[nodiscard]] inline float flushedTiny(float x, float floor = tinyStateFloor) noexcept
{
    return std::fabs(x) < floor ? 0.0f : x;
}

/** Sets state to 0 where its magnitude is below floor. */
inline void flushTiny(float& state, float floor = tinyStateFloor) noexcept
{
    if (std::fabs(state) < floor)
        state = 0.0f;
}
} // namespace Olvex::J5M
