#pragma once

namespace Olvex::J5M
{
/** A float that moves toward a target by a one-pole step per tick and lands exactly on the
    target once the remaining distance is within a tolerance: 1 % of the jump, or two units in
    the last place of the target. Used as a click-free switch and crossfade weight; a settled ramp
    does no arithmetic per tick. Audio thread, allocation-free. */
class ValueRamp
{
public:
    /** Tolerance 0, 30 ms at 44100 Hz (step 1/1323), settled at v. */
    void init(float v) noexcept;
    /** Settled at v; time, rate, step size and tolerance keep their values. */
    void reset(float v) noexcept;
    /** Stores fs (Hz) and recomputes the step size. */
    void setSampleRate(float fs) noexcept;
    /** Stores the time constant (ms) and recomputes the step size. */
    void setTimeMs(float ms) noexcept;
    /** Step size = 1 / (time / 1000 x rate), at most 1: a time or rate of 0 (or below one
        sample) jumps in one tick instead of overshooting. */
    void updateStep() noexcept;
    /** Starts a glide to v, or settles at once when v is within tolerance; v equal to the
        current target, or not finite, changes nothing. */
    void setTarget(float v) noexcept;
    /** One step; the owner calls it once per sample. */
    void tick() noexcept
    {
        if (gliding)
            glideStep();
    }
    /** Tolerance for the current target and value, as setTarget computes it. */
    void updateTolerance() noexcept;
    /** settled = tolerance >= |target - value|, without changing whether the ramp glides. */
    bool updateSettled() noexcept;

    [[nodiscard]] float value() const noexcept { return current; }
    [[nodiscard]] float target() const noexcept { return goal; }
    [[nodiscard]] bool isSettled() const noexcept { return settled; }
    [[nodiscard]] float getTolerance() const noexcept { return tolerance; }
    [[nodiscard]] float getStepSize() const noexcept { return stepSize; }

private:
    void glideStep() noexcept;
    [[nodiscard]] float toleranceFor(float v) const noexcept;

    float current = 0.0f;
    float goal = 0.0f;
    float tolerance = 0.0f;
    bool settled = true;
    bool gliding = false; ///< the step tick runs: the glide step, or nothing
    float stepSize = 1.0f / 1323.0f;
    float timeMs = 30.0f;
    float sampleRate = 44100.0f;
};
} // namespace Olvex::J5M
