#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The parameter set of one multi-stage envelope (initial level, attack, hold, decay, sustain with
    an optional slope, release and a fast fade-out), shared by every voice of an instrument. Each
    setParameter raises the change counter, which the voices' generators compare with their
    snapshot to pick up changes once per block. Written between blocks, read while rendering. */
class EnvelopeParams
{
public:
    /** Stage indices of the records. */
    enum Stage : std::int32_t
    {
        attack = 0,
        hold = 1,
        decay = 2,
        sustainSlope = 3,
        release = 4,
        fadeOut = 5,
        stageCount = 6
    };

    /** One stage: time normalised 0..1, velocity amount -1..1, curve 0..1 (0.5 straight), level
        as linear gain (the target of attack and hold; for the slope -1 off, 0 falling, 1 rising). */
    struct StageRecord
    {
        float time = 0.0f;
        float velocityAmount = 0.0f;
        float curve = 0.0f;
        float level = 0.0f;
    };

    /** The highest index setParameter acts on; above it only the counter moves. */
    static constexpr int lastIndex = 28;

    EnvelopeParams() noexcept;
    virtual ~EnvelopeParams() = default;

    /** Stores the value that index selects (x normalised 0..1, limited to it) and raises the
        change counter whatever the index; answers the stored value (0 for indices that store
        nothing). */
    float setParameter(int index, float x) noexcept;
    /** Ticks per second of the generators that read this set. */
    void setSampleRate(float ticksPerSecond) noexcept { controlRate = ticksPerSecond; }
    /** Stage lengths are multiplied by this factor while sync is on. */
    void setTempo(float factor) noexcept { tempoFactor = factor; }
    /** A one-shot lower bound for the next normalised stage time. */
    void setPendingMinimumTime(float n) noexcept { pendingMinimumTime = n; }
    /** control rate x stage time of max(pending, n) limited to 0..1; consumes the pending time. */
    [[nodiscard]] float normalisedTimeToTicks(float n) noexcept;
    /** min(1, max(pending, t)) (at least 0), resetting the pending time. */
    [[nodiscard]] float consumeMinimumTime(float t) const noexcept;

    [[nodiscard]] bool sustainSlopeOn() const noexcept { return stages[sustainSlope].level >= 0.0f; }

    // Parameters, read by the generators ----
    std::int32_t changeCounter = 1;
    float controlRate = 44100.0f;
    bool sync = false;
    float tempoFactor = 1.0f;
    StageRecord stages[stageCount];
    float initialLevel = 0.0f;
    float sustainLevel = 0.0f;
    float sustainVelocityAmount = 0.0f;
    float keyTrackAmount = 0.0f;
    float releaseKeyTrackAmount = 0.0f;
    float delay = 0.0f;                  ///< start delay in ticks
    float velocityExponent = -2.7631f;   ///< -11.0524 x sensitivity^2
    float velocityFloor = 0.06310f;      ///< exp(velocityExponent)
    std::int32_t velocityCurve = 2;      ///< Inverse, Linear, Normal, Squared, Cubed, dB
    /** Consumed by the next length computation of any generator reading the set. */
    mutable float pendingMinimumTime = 0.0f;
};
} // namespace Olvex::J5M
