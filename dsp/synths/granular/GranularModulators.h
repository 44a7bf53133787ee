#pragma once

#include "dsp/core/J5Random.h"

#include <cstdint>

namespace Olvex::J5M::Granular
{
/** What one envelope reads of its parameters, already mapped: seconds, levels 0..1 and curve
    factors (the shaping uses k = 2 x factor). */
struct EnvelopeSettings
{
    std::int32_t mode = 0; ///< 0 sustaining, 1 "LOOP", 2 "ONE-SHOT"
    float delay = 0.0f, attack = 0.001f, decay = 0.001f, sustain = 1.0f, release = 0.0f;
    float scale = 1.0f; ///< tempo-sync factor on all four times
    float attackCurve = 0.25f, decayCurve = 0.75f, releaseCurve = 0.75f;
};

/** The granular voice's envelope: delay, attack, decay, sustain and release stages of linear
    segments shaped by a doubled quadratic curve. Stepped per sample (amplitude envelope) or
    once per control step. Audio thread only. */
class VoiceEnvelope
{
public:
    enum Stage : std::int32_t
    {
        delayStage = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    /** Lengths in steps at rate (steps per second); a running timed stage bends to a new length. */
    void apply(const EnvelopeSettings& s, float rate) noexcept;
    void start(const EnvelopeSettings& s, float rate) noexcept;
    /** Release from full level; ignored in one-shot mode. */
    void noteOff() noexcept;
    /** Release over n steps from the current value with a straight curve. */
    void fadeOut(std::int64_t n) noexcept;
    /** One step; answers the output. */
    float tick() noexcept;
    /** n per-step outputs; zeros once finished. */
    void renderSamples(float* buffer, std::int64_t n) noexcept;

    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int64_t remaining = 0;
    std::int32_t stage = attackStage;
    std::int32_t mode = 0;
    std::int64_t delayLength = 0, attackLength = 0, decayLength = 0, releaseLength = 0;
    float sustain = 1.0f;
    float attackCurve = 0.25f, decayCurve = 0.75f, releaseCurve = 0.75f;
    float output = 0.0f; ///< last output; during the release the level it began at
    bool gate = false;
    bool finished = true;

private:
    void advance() noexcept;
    void startAttack() noexcept;
    void startRelease() noexcept;
};

/** Everything an LFO takes at note start. */
struct LfoStart
{
    std::int32_t shape = 0;
    float increment = 0.0f; ///< phase advance per control step (phase runs -1..1)
    bool oneShot = false;
    std::int32_t delaySteps = 0;
    std::int32_t rampSteps = 0;
    float stepCount = 2.0f;
    float steps[16] = {};
};

/** The granular voice's LFO, ticked once per control step; output 0..1. */
class VoiceLfo
{
public:
    enum Shape : std::int32_t
    {
        sine = 0,
        triangle,
        rampUp,
        rampDown,
        square,
        rnd1,
        rnd2,
        pitchStepper
    };

    void start(const LfoStart& s) noexcept;
    float tick() noexcept;
    /** A new random value (previous one kept for "RND2"). */
    void drawRandom() noexcept;

    /** The voice's stream the random shapes draw from (the process-wide generator when null). */
    RandomStream* random = nullptr;
    float increment = 0.0f;
    float phase = -1.0f;
    float randomValue = 0.0f, previousRandom = 0.0f;
    std::int32_t shape = 0;
    float gain = 1.0f;
    float output = 0.0f;
    bool oneShot = false;
    bool finished = false;
    float ramp = 1.0f;
    float rampIncrement = 0.0f;
    std::int32_t delaySteps = 0;
    float stepCount = 2.0f;
    float steps[16] = {};
};

/** One random source draw from random: skew s (the modulated normalised value, 0.5 uniform),
    then the boolean mode's rounding to 0 or 1. */
float drawRandomSource(float skew, bool booleanMode, RandomStream& random) noexcept;

/** Q_k(t) = t(2 - t) + k t(t - 1): maps 0..1 onto 0..1, the identity for k = 1. */
inline float curveQ(float t, float k) noexcept { return t * (2.0f - t) + k * t * (t - 1.0f); }
} // namespace Olvex::J5M::Granular
