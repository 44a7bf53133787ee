#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/synths/voices/J5VeskSynthVoiceBase.h"

#include <cstdint>

namespace Olvex::J5M
{
class J106;

/** The engine's envelope times and sustain: attack, decay and release in seconds, sustain 0..1,
    then the curve constants the engine carries (0.99, 0.975, 0.975). */
struct J106EnvelopeSettings
{
    float attack = 0.0538f;
    float sustain = 1.0f;
    float decay = 0.9112f;
    float release = 0.2037f;
    float attackCurve = 0.99f;
    float decayCurve = 0.975f;
    float releaseCurve = 0.975f;
};

/** A four-stage envelope of curved segments: each segment runs from the current value to its
    target over remaining + 1 frames (output target - remaining x step, the step shrinking by
    the curve factor every frame), so it always ends exactly on the target. Audio thread only. */
class VoiceEnvelope
{
public:
    enum Stage : std::int32_t
    {
        attackStage = 0,
        decayStage = 1,
        sustainStage = 2,
        releaseStage = 3
    };

    /** The envelope start at rate fs: a fresh start from 0, or with restart a retrigger that
        resumes the attack from the level reached. */
    void configure(const J106EnvelopeSettings& settings, bool restart, float fs) noexcept;
    /** A new length in frames for stage 0, 1 or 3; the running stage is retimed at once. */
    void setStageTime(std::int32_t stage, std::int64_t frames) noexcept;
    /** A new sustain level; a running decay or sustain moves to it. */
    void setSustainLevel(float level) noexcept;
    void release() noexcept;
    /** A release over frames with the fast curve 0.995 (a stolen voice). */
    void fadeOut(std::int64_t frames) noexcept;
    /** Writes frames values into out; a finished envelope writes zeros. */
    void render(float* out, std::int64_t frames) noexcept;

    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float curve = 1.0f;
    std::int64_t remaining = 0;
    std::int32_t stage = attackStage;
    std::int64_t stageFrames[4] = {0, 0, 0, 0};
    float sustainLevel = 1.0f;
    float attackCurve = 0.99f;
    float decayCurve = 0.975f;
    float releaseCurve = 0.975f;
    bool gate = false;
    bool finished = true;

private:
    void startSegment(std::int32_t newStage, float newTarget, std::int64_t frames, float newCurve) noexcept;
    void nextStage() noexcept;
    /** 0.99 for short segments, else 1 - (100 / remaining) x 0.00999999. */
    [[nodiscard]] static float retimedCurve(std::int64_t frames) noexcept;
};

/** The voice of the J106 engine: four oscillator lanes (ramp, pulse, sub), the engine's noise, a
    resonant low-pass of two state-variable stages with saturated band-pass feedback run at
    twice the rate, two envelopes, an amplifier fed by envelope 1, envelope 2 or the gate, glide,
    and LFO modulation with delay and fade-in. Renders mono and adds the same signal to both
    buffers; everything shared comes from the engine. The engine names it J106::Voice. */
class J106Voice final : public J5VeskSynthVoiceBase
{
public:
    J106Voice() = default;

    void noteOn(const J5NoteOn& ev) noexcept override;
    /** The same note again: envelopes restart from their level, phases and filter continue. */
    void retrigger(const J5NoteOn& ev) noexcept override;
    /** New pitch (and glide); envelopes, phases and filter continue. */
    void legatoNoteOn(const J5NoteOn& ev) noexcept override;
    void changePitch(const J5NoteOn& ev) noexcept override { legatoNoteOn(ev); }
    void noteOff(const J5NoteOn& ev) noexcept override;
    /** 50 ms fade of both envelopes. */
    void kill() noexcept override;
    bool render(float* left, float* right, std::int64_t frames) noexcept override;
    /** The last amplifier value, plus 1 while the key is held. */
    [[nodiscard]] float level() const noexcept override { return voiceLevel; }

    J106* owner = nullptr;
    std::int32_t noteNumber = 0;
    float velocity = 0.0f;     ///< 0..1
    float voiceLevel = 0.0f;
    float sawPhase[4] = {};    ///< cycles, 0..1, one per lane
    float pulsePhase[4] = {};
    float subPhase[4] = {};
    VoiceEnvelope envelope1, envelope2;
    // LFO delay and fade-in
    float lfoRampLevel = 1.0f;
    float lfoRampStep = 0.0f;
    std::int32_t lfoDelay = 0;
    std::int32_t lfoRamp = 0;
    std::int32_t lfoDelayCountdown = 0;
    // Filter: trapezoidal state-variable coefficients and the states of both stages
    float a2 = 0.0f, a1m = 0.0f, a3 = 0.0f, damping = 2.0f;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    float bandFeedback = 0.0f;
    // Drive and filter-control smoothing
    float drive = 1.0f, driveTarget = 1.0f;
    bool driveMoving = false;
    float controls[4] = {};
    float controlTargets[4] = {};
    bool controlsMoving = false;
    float controlRates[4] = {};
    // Glide
    float glideOffset = 0.0f;  ///< semitones
    float glideRatio = 1.0f;
    float glideOffsetStep = 0.0f;
    float glideRatioStep = 0.0f;
    std::int32_t glideFrames = 0;
    float gateLevel = 0.0f;
    float gateCoefficient = 1.0f;
    FrameGrid controlGrid{64}; ///< the control ticks, counted from the voice's start
    float frequency = 440.0f;  ///< Hz

private:
    void setPitch(const J5NoteOn& ev) noexcept;
    void setupGlide(bool applies) noexcept;
    void setupLfoFade() noexcept;
    void takeControlTargets() noexcept;
};
} // namespace Olvex::J5M
