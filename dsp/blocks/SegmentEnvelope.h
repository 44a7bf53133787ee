#pragma once

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
/** A stage envelope counted in control steps: delay, attack, decay 1, decay 2, sustain and
    release, each stage a segment that moves `level` to a target in a whole number of steps,
    with a per-step curve factor on the increment.

    It knows nothing of time: the owner writes the step counts (`lengths`), the two levels, the
    four curve factors and the mode, calls tick once per control step and reads `level` (or
    `sustainLevel` while the stage is 4). A segment of N steps lasts N + 1 ticks: its first tick
    yields the level it started from, its last exactly the target.

    A plain value record, no heap data; one thread (the voice's) touches it. */
class SegmentEnvelope
{
public:
    static constexpr std::int32_t kDelay = 0;
    static constexpr std::int32_t kAttack = 1;
    static constexpr std::int32_t kDecay1 = 2;
    static constexpr std::int32_t kDecay2 = 3;
    static constexpr std::int32_t kSustain = 4;
    static constexpr std::int32_t kRelease = 5;

    static constexpr std::int32_t kModeSustaining = 0;
    static constexpr std::int32_t kModeLoop = 1;
    static constexpr std::int32_t kModeOneShot = 2;

    /** The library's names of the three modes, '|'-separated. */
    static constexpr const char* kModeNames = "DADSR|LOOP|ONE-SHOT";

    /** Ticks of the glide to 0 that repeats once the release has ended. */
    static constexpr std::int64_t kRestSteps = 64;

    /** Note-on: gate set, level 0, first stage entered. */
    void start() noexcept;
    /** As start, gate untouched. */
    void restart() noexcept;
    /** Note-off: unless one-shot, the release from the current level; gate cleared always. */
    void noteOff() noexcept;
    /** Moves to the stage after the current one (see the table in the source). */
    void advanceStage() noexcept;
    /** An arbitrary segment to target in steps with curve; the stage is not changed. */
    void rampTo(float newTarget, std::int64_t steps, float newCurve) noexcept;
    /** A linear release to 0 over frames steps from the current level, whatever the mode (a
        one-shot envelope too); 0 frames drops to 0 at once. The gate is cleared. */
    void releaseOver(std::int32_t frames) noexcept;

    /** One control step. Audio thread, no allocation. */
    void tick() noexcept
    {
        if (stage == kSustain)
            return;
        if (remaining < 0)
        {
            advanceStage();
            if (stage == kSustain)
                return;
        }
        level = target - static_cast<float>(remaining) * increment;
        increment *= curve;
        --remaining;
    }

    // Output and state (written only through the operations above) ----------------------------
    float level = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    /** Multiplies the increment after every tick of the segment; 1 is a straight line. */
    float curve = 1.0f;
    /** Ticks left in the segment; the stage advances once it is below 0. */
    std::int64_t remaining = 0;
    std::int32_t stage = kDelay;

    // Owner's settings -------------------------------------------------------------------------
    /** Step count of each stage by stage number; entry 4 (sustain) is never read. */
    std::array<std::int64_t, 6> lengths{};
    float sustainLevel = 0.5f;
    float decay1Level = 0.75f;
    float attackCurve = 1.0f;
    float decay1Curve = 1.0f;
    float decay2Curve = 1.0f;
    float releaseCurve = 1.0f;
    std::int32_t mode = kModeSustaining;
    bool gate = false;

private:
    void segment(float newTarget, std::int64_t steps, float newCurve) noexcept;
    void enterFirstStage() noexcept;
};
} // namespace Olvex::J5M
