#pragma once

#include "dsp/synths/patch/EnvelopeParams.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The per-voice state of one envelope: runs a note through attack, hold, decay, sustain, release
    and fade-out, one control tick per advance. Each segment is x(k+1) = x(k) m + i from x = 1 to
    0 and the output is x x span + target, so a tick costs a multiply and an add; exponentials run
    only when a segment begins or update picks up a parameter change. Audio thread, no
    allocation. */
class EnvelopeGenerator
{
public:
    /** Stages as stored in stage; 6 is finished. */
    enum Stage : std::int32_t
    {
        attack = 0,
        hold = 1,
        decay = 2,
        sustain = 3,
        release = 4,
        fadeOut = 5,
        finished = 6
    };

    /** Begins a note at velocity 0..1 with a key offset for key tracking; answers the first
        output. params must outlive the note (not owned). */
    float start(const EnvelopeParams* params, float velocity, float keyOffset) noexcept;
    /** Release only at the end of the decay; noteOff(false) is ignored from now on. */
    void setOneShot() noexcept { oneShot = true; }
    /** Release (force false) or fade-out (force true, for a stolen or muted voice). */
    void noteOff(bool force) noexcept;
    /** Derives the segment of a stage from the parameter set. */
    void enterStage(int stage) noexcept;
    /** Applies parameter changes made since the last snapshot; once per block before the ticks. */
    void update() noexcept;
    /** One control tick; answers the output. */
    float advance() noexcept;

    [[nodiscard]] float output() const noexcept { return position * span + target; }
    [[nodiscard]] bool isFinished() const noexcept { return stage >= finished; }

    // State ----
    float stageTimeOffsets[6] = {}; ///< added to the normalised times (modulation); the slope uses the decay's
    float gate = 0.0f;
    float position = 1.0f;
    float multiplier = 1.0f;
    float increment = 0.0f;
    float target = 0.0f;
    float span = 0.0f;
    float delayCounter = 0.0f;
    float velocityFactor = 0.0f;
    float keyFactor = 0.0f;
    float velocityMinusOne = 0.0f;
    float keyOffset = 0.0f;
    bool oneShot = false;
    float delayTicks = 0.0f;
    std::int32_t stage = finished;
    const EnvelopeParams* params = nullptr;
    std::int32_t snapshot = 0;

private:
    /** The segment length in ticks of a record with the time offset of offsetStage. */
    [[nodiscard]] float segmentLength(int recordIndex, int offsetStage, bool allowSync) const noexcept;
    void setShape(float curve, float length) noexcept;
    [[nodiscard]] float sustainTarget() const noexcept;
};
} // namespace Olvex::J5M
