#pragma once

#include <cmath>

namespace Olvex::J5M
{
/** The distance within which the library's one-pole glides (gains, depths, cut-offs, rates)
    land on their target: a float one-pole only creeps toward it and would never arrive. */
inline constexpr float glideSnapDistance = 1e-6f;

/** Sets current to target once they are less than glideSnapDistance apart. */
inline void snapWhenClose(float& current, float target) noexcept
{
    if (std::fabs(target - current) < glideSnapDistance)
        current = target;
}
} // namespace Olvex::J5M
