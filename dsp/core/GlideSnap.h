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

/** The step a smoothed value takes toward target, (target - current) x factor; a step under
    glideSnapDistance lands current on target instead and gives 0. */
[[nodiscard]] inline float glideStepToward(float& current, float target, float factor) noexcept
{
    const float step = (target - current) * factor;
    if (std::fabs(step) < glideSnapDistance)
    {
        current = target;
        return 0.0f;
    }
    return step;
}
} // namespace Olvex::J5M
