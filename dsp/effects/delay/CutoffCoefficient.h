#pragma once

#include "dsp/core/J5Effect.h"

#include <algorithm>

namespace Olvex::J5M
{
/** The one-pole coefficient of a cutoff in Hz at the given 1/fs, with hz/fs held at 0.5 at
    most: above it the polynomial leaves the stable range (about 1.33 at 0.625, 181 at 2.5), as
    a 20 kHz top would at host rates below 40 kHz. */
[[nodiscard]] inline float cutoffCoefficient(float hz, float inverseRate) noexcept
{
    return J5Effect::onePoleCoefficient(std::min(hz * inverseRate, 0.5f));
}
} // namespace Olvex::J5M
