#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** Settings of one MiniClone envelope kind, held by the engine. */
struct MiniCloneEnvelopeSettings
{
    float attack = 0.0f;   ///< seconds
    float sustain = 1.0f;  ///< 0..1
    float decay = 0.0f;    ///< seconds
    float release = 0.0f;  ///< seconds
    float attackShape = 0.95f;
    float decayShape = 0.95f;
    float releaseShape = 0.95f;
};

/** The attack-decay-sustain-release generator of a MiniClone voice. Each segment starts at the
    current value and lands exactly on its target after its frame count: a segment of n frames
    writes n + 1 values, value = target - k x n with k shrinking by the curve factor every frame.
    Plain state, no allocation: the voice's thread only. */
class MiniCloneEnvelope
{
public:
    enum Stage : std::int32_t
    {
        attackStage = 0,
        decayStage = 1,
        sustainStage = 2,
        releaseStage = 3
    };

    /** Curve factor of a segment of length frames with shape c: c up to 100 frames, else
        1 - (100 / length)(1 - c), so k falls by about e^(-100 (1 - c)) over any long segment. */
    [[nodiscard]] static float curveFactor(std::int64_t length, float shape) noexcept;

    /** A new segment to target over frames (0: jump there now). */
    void rampTo(float newTarget, std::int64_t frames, float newCurve) noexcept;
    /** Restarts from 0 with the attack; lengths are (int64)(seconds x fs). */
    void start(const MiniCloneEnvelopeSettings& settings, float fs) noexcept;
    /** Retimes stage 0, 1 or 3; the running segment of that stage keeps at least one frame. */
    void setSegmentLength(int stageIndex, std::int64_t length) noexcept;
    /** New sustain: a running decay retargets, a held sustain ramps there over 64 frames. */
    void setSustain(float level) noexcept;
    void release() noexcept;
    /** Release to 0 over frames with a fixed quick curve (steals, all-notes-off). */
    void fadeOut(std::int64_t frames) noexcept;
    /** The segment that follows a finished one. */
    void nextSegment() noexcept;
    /** Writes frames values; a finished envelope writes zeros. */
    void render(float* out, std::int64_t frames) noexcept;

    [[nodiscard]] bool isFinished() const noexcept { return finished != 0; }

    float value = 0.0f;
    float target = 0.0f;
    float slope = 0.0f;             ///< k
    float curve = 1.0f;
    std::int64_t framesLeft = 0;    ///< n: the segment writes n + 1 more values
    std::int32_t stage = releaseStage;
    std::int64_t attackLength = 0;
    std::int64_t decayLength = 0;
    std::int64_t releaseLength = 0;
    float sustain = 0.0f;
    float attackCurve = 1.0f, decayCurve = 1.0f, releaseCurve = 1.0f;
    std::uint8_t finished = 1;
};
} // namespace Olvex::J5M
