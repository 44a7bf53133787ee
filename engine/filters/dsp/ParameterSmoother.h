#pragma once

#include "engine/modules/GlideRules.h"

#include <cmath>

namespace Tolvane::Dsp
{
/** The per-voice one-pole glide of one parameter.

    reset sets the pole from a glide time; setTarget starts a glide; a voice calls step once per
    sample while the smoother was not settled when the block began, and endOfBlock after such a
    block, which snaps to the target once the remaining distance is below the settle threshold
    (0.2 % of the jump, at least 1e-6). Inline, allocation-free; one voice, audio thread. */
struct ParameterSmoother
{
    float pole = 0.0f;      ///< one-pole coefficient, 0..1 (0: instant jump)
    float current = 0.0f;   ///< value in use
    float target = 0.0f;    ///< value being approached
    float threshold = 0.0f; ///< distance below which the glide ends
    bool settled = true;    ///< current equals target and no glide runs

    /** pole = exp(−2π / (timeMs × 0.001 × sampleRate)), 0 for a time of 0; current jumps to the
        target. A negative (or NaN) time counts as 0: its pole would exceed 1 and the glide would
        run away from its target. */
    void reset(float timeMs, float sampleRate) noexcept
    {
        pole = ::Znt::Glide::pole(timeMs, sampleRate);
        current = target;
        settled = true;
    }
    /** Starts a glide to x; settled at once when x is already the current value. */
    void setTarget(float x) noexcept
    {
        target = x;
        threshold = ::Znt::Glide::snapThreshold(current, x);
        settled = x == current;
    }
    /** Jumps to x without a glide. */
    void snapTo(float x) noexcept
    {
        target = current = x;
        settled = true;
    }
    /** One sample of the glide; returns the new current value. */
    float step() noexcept
    {
        current = target + (current - target) * pole;
        return current;
    }
    /** After a block of steps: snaps to the target within the threshold, else flushes a denormal
        remainder of current to zero. */
    void endOfBlock() noexcept
    {
        if (threshold > std::fabs(target - current))
        {
            current = target;
            settled = true;
            return;
        }
        current = ::Znt::Glide::flushDenormal(current);
    }
    /** The value in force: the target once settled, else the current value. */
    [[nodiscard]] float value() const noexcept { return settled ? target : current; }
};
} // namespace Tolvane::Dsp
