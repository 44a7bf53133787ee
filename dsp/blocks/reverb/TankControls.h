#pragma once

#include "dsp/blocks/BlockLimits.h"

namespace Olvex::J5M::TankControls
{
/** Output gain of the ambience curve: 1 at x = 0, 0 at x = 1, 0.70625 at x = 0.5. The taps take
    it of x, the line outputs of 1 - x. */
[[nodiscard]] inline float ambienceGain(float x) noexcept { return 0.35f * x * x * x + 1.0f - 1.35f * x * x; }

/** Feedback gain of a damping band: 0 at balance 0, 0.7 x time at 0.5 and 0.7 at 1. */
[[nodiscard]] inline float bandGain(float time, float balance) noexcept
{
    return 0.7f * (2.0f * balance - 1.0f) * (balance > 0.5f ? 1.0f - time : time);
}

/** Size, density and the other normalised controls stay in 0..1: a larger size would push the
    stage delays past the room the lines reserve. NaN gives 0. */
[[nodiscard]] inline float unit(float v) noexcept { return limitTo(v, 0.0f, 1.0f); }

/** Delay scale of a size at a sample rate, against the 48 kHz tables. */
[[nodiscard]] inline float sizeScale(float size, float sampleRate) noexcept
{
    return (size * 0.99f + 0.01f) * sampleRate * 2.0833333e-5f;
}
} // namespace Olvex::J5M::TankControls
