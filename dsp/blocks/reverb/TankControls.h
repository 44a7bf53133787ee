#pragma once

#include "dsp/blocks/BlockLimits.h"

#include <algorithm>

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

/** Below the 32 kHz the blocks size and place their lines at, the share of 32 kHz's samples the
    rate's take (1 from 32 kHz up). */
[[nodiscard]] inline float floorShare(float sampleRate) noexcept { return sampleRate < 32000.0f ? limitTo(sampleRate, 0.0f, 32000.0f) / 32000.0f : 1.0f; }

/** The control v of a scale 0.99 v + 0.01 (size, reflection length) that gives, on lines sized at
    32 kHz, the times v gives at a rate whose floorShare is share; v itself at a share of 1. */
[[nodiscard]] inline float belowFloor(float v, float share) noexcept
{
    return share < 1.0f ? std::max(0.0f, ((0.99f * v + 0.01f) * share - 0.01f) / 0.99f) : v;
}

/** Delay scale of a size at a sample rate, against the 48 kHz tables. */
[[nodiscard]] inline float sizeScale(float size, float sampleRate) noexcept
{
    return (size * 0.99f + 0.01f) * sampleRate * 2.0833333e-5f;
}
} // namespace Olvex::J5M::TankControls
