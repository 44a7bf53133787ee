#pragma once

#include <algorithm>
#include <cmath>

// The one-pole glides' rules, shared by every glide of the engine: the parameter smoothers of
// the filter voices, the effect dry/wet and bus-send amounts, the smoother and macro modulators,
// the layer's level and pan, and the instrument's output gains.
namespace Znt::Glide
{
/** The pole of a glide of milliseconds at rate steps a second: exp(−2π / (ms × 0.001 × rate)).
    0 (an instant jump) for a time of 0, and wherever the pole would not lie in [0, 1): a
    negative or NaN time or rate would make the glide run away, and a pole that rounds to 1
    would never move. */
[[nodiscard]] inline float pole(float milliseconds, float rate) noexcept
{
    const float k = milliseconds > 0.0f ? std::exp(-6.2831855f / (milliseconds * 0.001f * rate)) : 0.0f;
    return k >= 0.0f && k < 1.0f ? k : 0.0f;
}

/** pole with the glide's length in steps taken rate first, rate × ms × 0.001: the layer's level
    and pan and the bus send's amount glide at this pole. It differs from pole's in the last
    place for some times (the products round apart), so each keeps the order it has always had. */
[[nodiscard]] inline float poleRateFirst(float rate, float milliseconds) noexcept
{
    const float k = milliseconds > 0.0f ? std::exp(-6.2831855f / (rate * milliseconds * 0.001f)) : 0.0f;
    return k >= 0.0f && k < 1.0f ? k : 0.0f;
}

/** The distance below which a glide from `from` to `to` snaps onto its target: 0.2 % of the
    jump, at least 1e-6. Taken when the target moves: recomputed from an ever smaller remaining
    distance it would let the float one-pole stall just outside it. */
[[nodiscard]] inline float snapThreshold(float from, float to) noexcept
{
    return std::max(std::fabs(to - from) * 0.002f, 1e-6f);
}

/** x with a denormal remainder flushed to zero: adding and taking away 1e-24 in single
    precision (a glide's state between control ticks). */
[[nodiscard]] inline float flushDenormal(float x) noexcept
{
    return (x + 1e-24f) - 1e-24f;
}

/** One step of a one-pole glide from current towards target: target + (current − target) × pole. */
[[nodiscard]] inline float step(float current, float target, float pole) noexcept
{
    return target + (current - target) * pole;
}

/** A glide's settle check: true, with current put on target, once current lies within
    threshold of it (threshold > |target − current|); else false, with current's denormal
    remainder flushed. The glides take it at a control tick or after a span. */
[[nodiscard]] inline bool settle(float& current, float target, float threshold) noexcept
{
    if (threshold > std::fabs(target - current))
    {
        current = target;
        return true;
    }
    current = flushDenormal(current);
    return false;
}
} // namespace Znt::Glide
