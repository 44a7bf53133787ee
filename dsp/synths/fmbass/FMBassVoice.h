#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/OnePole.h"
#include "dsp/synths/modernanalog/LadderFilter.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/voices/J5VeskSynthVoiceBase.h"

#include <cstdint>

namespace Olvex::J5M
{
class FMBass;

/** A phase oscillator of the voice-slot engines: phase in radians, stepped by a frequency limited
    to 0..rate/2. The FMBass voice runs its Saw and Tri amplitude windows on it. */
struct PhaseOscillator
{
    float frequency = 440.0f;
    float phaseRadians = 0.0f;
    float sampleRate = 44100.0f;
    float lastIncrement = 0.0f;
    float radiansPerHz = 6.2831853f / 44100.0f;

    void init(float rate, float startPhase) noexcept;
    /** The ramp -1..1 of the phase before the step; wrapOut gets the fraction of the sample after
        a wrap (left alone without one). */
    float tickSaw(float* wrapOut, float hz) noexcept;
    /** (|ramp| - 0.5) x 2 of the phase before the step. */
    float tickTriangle(float* wrapOut, float hz) noexcept;
    [[nodiscard]] float phase() const noexcept { return phaseRadians / 6.2831853f; }

private:
    float step(float* wrapOut, float hz) noexcept;
};

/** One envelope of the voice: value glides by coefficient toward target; crossing threshold ends
    the attack and starts the decay toward the sustain. The coefficient points at the engine's,
    so edits act at once. */
struct FMBassEnvelope
{
    float value = 0.0f;
    float threshold = 999.9f;
    float target = 0.0f;
    const float* coefficient = nullptr;
    const float* decayCoefficient = nullptr;
    const float* sustain = nullptr; ///< null: decays to 0
};

/** The FMBass noise source: pink, white, blue or violet from white noise. */
struct FMBassNoise
{
    std::int32_t colour = 0;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;

    void reset(std::int32_t newColour, float rate) noexcept;
    float next() noexcept;
};

/** One voice of the FMBass: a sine fundamental with sub and octave, two harmonic sines that
    restart every fundamental cycle and glide within it under an amplitude-modulation window, a
    kick-in sweep at the note start, waveshaping, coloured noise, two ladder filters, a DC
    blocker, pan and the amplitude envelope. The engine names it FMBass::Voice. */
class FMBassVoice final : public J5VeskSynthVoiceBase
{
public:
    /** Detune (semitones per unit of "Unison Detune") and pan (per unit of "Unison Spread") by
        unison index 0..6. */
    static constexpr float detuneTable[7] = {0.0f, 0.5f, -0.5f, -0.37f, 0.37f, 0.24f, -0.24f};
    static constexpr float panTable[7] = {0.0f, -0.5f, 0.5f, -0.25f, 0.25f, -0.4f, 0.4f};
    /** Natural-log pitch units per semitone. */
    static constexpr float semitone = 0.057762265f;

    void noteOn(const J5NoteOn& ev) noexcept override;
    void retrigger(const J5NoteOn& ev) noexcept override { noteOn(ev); }
    void legatoNoteOn(const J5NoteOn& ev) noexcept override;
    void changePitch(const J5NoteOn& ev) noexcept override { legatoNoteOn(ev); }
    void noteOff(const J5NoteOn& ev) noexcept override;
    void kill() noexcept override;
    bool render(float* left, float* right, std::int64_t frames) noexcept override;
    [[nodiscard]] float level() const noexcept override { return voiceLevel; }

    /** The engines' one-cycle sine read at phase p + 0.5 (so it starts at 0 and rises). */
    [[nodiscard]] static float sine(float phase) noexcept;
    /** 1 - (1 - x)^k for x > 0, else -(1 - (1 + x)^k). */
    [[nodiscard]] static float shape(float x, float k) noexcept;

    FMBass* owner = nullptr;
    SyncLfo::State lfo;
    RandomModulator::State random;
    float lfoValue = 0.0f, randomValue = 0.0f;
    PhaseOscillator amOscillator;
    ModernLadderFilter ladderLeft, ladderRight;
    OnePole amLowpass, dcBlocker;
    FMBassNoise noiseLeft, noiseRight;
    float notePitch = 0.0f, glidePitch = 0.0f, frequency = 0.0f, voiceRate = 44100.0f;
    float velocityCurve = 0.0f, velocityNorm = 0.0f, velocityAmp = 1.0f, velocityFm = 1.0f;
    std::int32_t unisonIndex = 0;
    float detuneOffset = 0.0f, panLeft = 1.0f, panRight = 1.0f;
    float fundPhase = 0.0f, subPhase = 0.0f, octPhase = 0.0f, harmPhaseA = 0.0f, harmPhaseB = 0.0f;
    float harmFreqA = 0.0f, harmFreqB = 0.0f, harmTargetA = 0.0f, harmTargetB = 0.0f, harmStartA = 0.0f, harmStartB = 0.0f;
    std::int32_t amShape = 0;
    float amPower = 1.0f, amPowerCoefficient = 0.0f;
    bool kickOn = false, kickPending = false, kickDone = false, kickFading = false;
    float kickEndFreq = 0.0f, kickOctaves = 0.0f, kickOctavesPerSample = 0.0f, kickCount = 0.0f;
    float kickPhaseStart = 0.0f, kickRatio = 1.0f, kickPhaseScale = 0.0f, kickAmp = 0.0f, kickCurve = 0.0f;
    FMBassEnvelope envelopes[6]; ///< FM, amplitude, AM, distortion, filter, noise
    float pitchEnvValue = 0.0f;
    std::int32_t pitchEnvStage = 0;
    float pitchEnvProgress = 0.0f, pitchEnvReleaseStart = 0.0f;
    FrameGrid controlGrid{32}; ///< the control ticks, counted from the voice's start
    float fundSmoothed = 0.0f, subSmoothed = 0.0f, octSmoothed = 0.0f, gainSmoothed = 0.0f;
    float smoothedCutoff = 0.0f, smoothedResonance = 0.0f, resonanceCoefficient = 0.0f;
    std::int32_t envDest = 0, veloDest = 0, lfoDest = 0, randDest = 0;
    bool noiseStereo = false;
    bool firstSample = false;
    float voiceLevel = 1.0f;

private:
    void setUnison(const J5NoteOn& ev) noexcept;
    void pitchEnvelopeTick() noexcept;
    void restartHarmonics() noexcept;
};
} // namespace Olvex::J5M
