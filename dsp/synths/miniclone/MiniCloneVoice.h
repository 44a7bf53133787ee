#pragma once

#include "dsp/core/J5Random.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/MiniCloneOscillatorBank.h"
#include "dsp/synths/miniclone/MiniCloneEnvelope.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
class MiniClone;

/** One sounding note of MiniClone, built inside a block of the patch's shared voice pool: three
    oscillator lanes of the MiniCloneOscillatorBank and a noise lane, a saturated feedback of its
    own output, one of two four-pole low-pass ladders ("Modern", "Classic"), a DC stage and the
    amplitude envelope, added equally to both outputs. Reads the engine's targets and scratch
    buffers; updates its smoothers, drift and waves every 64 frames. Audio thread; nothing here
    allocates. */
class MiniCloneVoice : public J5Voice
{
public:
    /** Modulation sources, in the order of the "Mod Source" list. */
    enum Source : int
    {
        osc1, osc2, osc3, lfo, noise, ampEnvelope, filterEnvelope, velocity, pressure, randomSource, sourceCount
    };

    MiniCloneVoice() noexcept = default;

    /** Sets note, pitch, frequency, glide (from previousFrequency / previousPitch when gliding),
        velocity and random sources; mode -1 (a fresh voice) also clears the DC stage and the
        feedback and makes the next frame a control update. */
    void setNote(const xvEvent& event, int mode, float previousFrequency, float previousPitch, float detune) noexcept;
    /** Starts a voice the pool has just handed out, sounding after delay frames. */
    void start(const xvEvent& event, MiniClone* owner, std::int32_t delay, float previousFrequency, float previousPitch,
               float detune) noexcept;
    /** Changes the note now (delay <= 0) or after delay frames; retrigger restarts both envelopes. */
    void applyLegato(const xvEvent& event, std::int32_t delay, bool retrigger) noexcept;
    /** Copies the engine's mixer, filter and output targets into the smoothers. */
    void updateTargets() noexcept;
    /** Adds frames to left and right; false once the amplitude envelope has finished. */
    bool render(float* left, float* right, std::int64_t frames) noexcept;
    /** One span without a legato change; lfoFrame: where the span starts in the engine's LFO
        buffer (which holds the frames of the call). */
    bool renderSpan(float* left, float* right, std::int64_t frames, std::int64_t lfoFrame) noexcept;
    void controlUpdate() noexcept;
    /** Note-off: state 1, both envelopes released. */
    void release() noexcept;
    /** Amplitude fade to 0 over milliseconds. */
    void fade(float milliseconds) noexcept;

    // Header fields the engine reads: note, state, stealLevel, level, cost, startStamp, started.

    std::uint8_t legatoPending = 0;
    std::int32_t startDelay = 0;
    std::int32_t legatoCountdown = 0;
    xvEvent storedEvent;
    bool storedRetrigger = false;
    MiniClone* engine = nullptr;

    MiniCloneOscillatorBank bank;
    MiniCloneEnvelope ampEnv;
    MiniCloneEnvelope filterEnv;

    // Modern ladder: stage outputs, s4 and the half-step a4 of the previous frame.
    float modern[4] = {};
    float modernS4Prev = 0.0f;
    float modernA4Prev = 0.0f;
    // Classic ladder: the four integrator states.
    float classic[4] = {};

    RandomStream random;      ///< start phases, the random source, drift, the filter's noise
    RandomStream noiseRandom; ///< the noise lane
    std::int32_t noiseColour = 0;
    float pink[4] = {0.0f, 0.01f, 0.0f, 0.0f};
    float brown = 0.0f;

    float dcCoefficient = 0.0f, dcPrevious = 0.0f, dcOutput = 0.0f;

    float driftOutput[4] = {};
    float driftPosition[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float driftVelocity[4] = {};

    float mixCurrent[4] = {}, mixTarget[4] = {};
    bool mixSmoothing = false;
    float filterCurrent[4] = {}, filterTarget[4] = {}, filterCoefficient[4] = {};
    bool filterSmoothing = false;
    float outCurrent[4] = {}, outTarget[4] = {}; ///< feedback gain, gain, volume, saturation blend
    bool outSmoothing = false;

    float glidePitchOffset = 0.0f; ///< semitones
    float glideRatio = 1.0f;
    float glidePitchStep = 0.0f;
    float glideRatioStep = 0.0f;
    std::int32_t glideFramesLeft = 0;

    float vcaSmoothed = 0.0f;
    float sources[sourceCount] = {};
    float lastOutput = 0.0f;
    float dither = 1e-24f; ///< the ladder input's alternating offset, carried across calls
    std::int32_t controlCountdown = 1;
    float frequency = 0.0f;   ///< Hz, unison detune included
    float detuneOffset = 0.0f; ///< semitones: 0, +0.24 or -0.24
    float pitch = 0.0f;        ///< note + detune offset x unison detune

private:
    template <bool classicLadder>
    void runFrames(float* left, float* right, std::int64_t frames, std::int64_t lfoFrame) noexcept;
    /** The next frames of the noise lane in the current colour. */
    void fillNoise(float* out, std::int64_t frames) noexcept;
};
} // namespace Olvex::J5M
