#pragma once

#include "dsp/core/J5Random.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/analoguepoly/AnaloguePolyOscillators.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <algorithm>
#include <cstdint>

namespace Olvex::J5M
{
class AnaloguePoly;

/** One sounding note of AnaloguePoly, living in a block of the patch's shared pool: oscillator 1
    (or the Quad bank), a sub oscillator, oscillator 2 through its peaking EQ, DC blocker and
    clipper, a mixer with ring modulation and drive, a one-pole cascade of variable slope with a
    saturating state-variable section, the amplifier with its soft shaper, the pitch-shifted
    doubling copy and stereo placement. Modulation runs at a one-millisecond control tick
    (AnaloguePolyVoiceModulation.cpp) and reads the engine's settings directly.

    States: 4 key down, 2 held by the pedal, 1 released, 0 killed. Audio thread only. */
struct AnaloguePolyVoice : J5Voice
{
    static constexpr int doublingLength = 10000;
    static constexpr float fixedCoefficient = 0.0553671f; ///< Env 2 once both oscillators stopped

    /** Which coefficient an envelope follows (read from the engine at every tick). */
    enum class Stage : std::uint8_t
    {
        attack,
        decay,
        release,
        fastRelease,
        fixed
    };

    struct Envelope
    {
        float level = 1e-6f;
        float peakLimit = 1.0f;
        float target = 1.5f;
        Stage stage = Stage::attack;
    };

    struct Fade
    {
        bool active = false;
        float level = 1.0f, step = 0.0f, target = 1.0f;
    };

    struct Lfo
    {
        float phase = 0.0f;          ///< -1..1
        std::int32_t driftCountdown = 0;
        float driftNext = 0.0f, driftPrevious = 0.0f, driftCounter = 0.0f;
        std::int32_t sampleHoldIndex = 0;
        std::int32_t shape = 0;
        bool sync = false;
    };

    /** A ramped value: the tick stores a per-sample step toward its target. */
    struct Ramp
    {
        float value = 0.0f, step = 0.0f, target = 0.0f;
    };

    /** Antiderivative hard clip at a level, with its sign and previous-input state. */
    struct AntiderivativeClip
    {
        float sign = 1.0f, previous = 0.0f, level = 0.5f;
        float process(float z) noexcept;
    };

    // Operations ----
    void start(const xvEvent& event, AnaloguePoly* engine, std::int32_t delay, float glideSource) noexcept;
    void retake(const xvEvent& event, std::int32_t delay, bool retrigger) noexcept;
    void release() noexcept;
    void kill() noexcept;
    /** Adds frames of output into left and right; false once the voice has died away. */
    bool render(float* left, float* right, std::int64_t frames) noexcept;
    [[nodiscard]] float getCurrentPitch() const noexcept { return currentPitch; }

    // Voice record ----
    std::int32_t startDelay = 0;
    std::int32_t retakeDelay = 0;
    xvEvent retakeEvent;
    bool retakeRetrigger = false;
    std::uint8_t retakePending = 0;
    AnaloguePoly* engine = nullptr;
    float pressure = 0.0f;

    /** The voice's noise, its own stream: the other voices' draws do not cut into it, so every
        call size gives it the same values. */
    RandomStream random;
    AnaloguePolyBlitOscillator osc1, sub;
    AnaloguePolyQuadOscillator quadBank;
    AnaloguePolySyncOscillator osc2;

    // Control counters ----
    bool firstTick = true;
    std::int32_t ticksCountdown = 1;
    std::int32_t samplesPerTick = 44;
    float r = 1.0f / 44.0f;
    float mixerRampFraction = 0.2f / 44.0f;
    std::int32_t halfRateCountdown = 1;

    // Modulation ----
    float sources[5] = {};          ///< 0, Env 1, Env 2, Osc 1 slot, Osc 2 slot
    float lfo1Value = 0.0f, lfo2Value = 0.0f;
    float smoothedLfo1Depth = 0.0f;
    float lfo1EffectiveDepth = 0.0f;
    float velocityCurve = 1.0f;     ///< x (1 + x), x = velocity x 0.0048664
    float velocityOffset = 0.0f;    ///< 5 velocity / 127 - 5
    Envelope env1, env2;
    float env3Level = 0.0f, env3Time = 0.0f, env3LevelAtRelease = 0.0f;
    std::int32_t env3Stage = 0;
    std::int32_t env3Destination = 0;
    float env3[10] = {};
    float modVector[13] = {};
    Lfo lfo[2];
    Fade fade[2];

    // Pitch ----
    float targetPitch = 0.0f, currentPitch = 0.0f, bend = 0.0f;

    // Shapes and smoothed copies of the engine's values ----
    float shape1 = 0.0f, shapeSub = 0.0f, shape2 = 0.0f, combinedShape1 = 0.0f;
    float envShape1 = 0.0f, envShape2 = 0.0f;
    float osc1Offset = 0.0f, osc2Offset = 0.0f;
    float filterEnvAmount = 0.0f, keytrack = 0.0f, wheelTerm = 0.0f, pressureTerm = 0.0f;
    float slope = 4.0f, modAmount = 0.0f, lfo2Amount = 0.0f, width = 0.7f;

    // Osc 2 EQ ----
    float eqCoefficients[5] = {};   ///< b0, b1, b2, a1, a2 in use
    float eqSteps[5] = {};
    std::int32_t eqRampCounter = 0;
    bool firstEqDesign = true;
    float eqState[2] = {};
    float eqModulation = 0.0f;
    float eqFrequency = 1000.0f, eqFrequencyTarget = 1000.0f, eqFollower = 1000.0f;
    float eqGain = 1.0f, eqGainTarget = 1.0f;
    float eqDrive = 1.5f;
    float clipPrevious = 0.0f;
    float dcOsc2 = 0.0f;

    // Oscillator increments and mixer ----
    float increment1 = 0.0f, increment2 = 0.0f;
    float quadIncrements[5] = {};
    Ramp mixOsc1, mixOsc2, mixRing, mixSub;
    float mixerLowpass = 0.0f, mixerCoefficient = 0.0f;
    float mixDrive = 0.0f, mixAsymmetry = 0.0f;
    AntiderivativeClip mixerClip;
    float previousModulator = 0.0f, modulator = 0.0f; ///< the audio-rate source's last two samples

    // Filter ----
    float cutoff = 0.0f;
    Ramp g, c2;
    float damping = 1.0f, inputGain = 0.0f, ceiling = 1.0f;
    float poles[5] = {};            ///< cascade input and its four poles
    float band = 0.0f, low = 0.0f;

    // Amplifier ----
    float ampLevel = 0.0f;
    Ramp amp;
    float pan = 0.5f;
    float ampShapeLowpass = 0.0f, ampShapeCoefficient = 0.0f;
    AntiderivativeClip ampClip{-1.0f, 0.1f, 0.4f};
    float ampShape = 0.0f, shapeCurve = 25.0f / 12.0f;
    float dcCoefficient = 0.0f, dcOut = 0.0f;
    float noteGain = 1.0f;

    // Doubling ----
    bool doubling = false;
    bool crossfading = false;
    std::int32_t writeIndex = 0;
    float readPosition = 0.0f, secondPosition = 0.0f, lag = 0.0f;
    float crossfade = 0.0f, crossfadeStep = 0.0f;
    float delayLength = 0.0f, halfDelay = 0.0f, ratio = 1.0f;
    float line[doublingLength + 1] = {}; ///< [0] guards the end: line[j + 1] is sample j

private:
    void controlTick() noexcept;
    /** Before each control tick: smoothed copies within 1e-6 of the engine's values take them. */
    void snapToTargets() noexcept;
    void envelopeStart(Envelope& env, const float* engineEnvelope) noexcept;
    void setDelayLength(const xvEvent& event) noexcept;
    void applyVelocity(int velocity) noexcept;
    void startLfos() noexcept;
    void startFades() noexcept;
    void startEnv3() noexcept;
    [[nodiscard]] float weightedAmpLevel() const noexcept;
    [[nodiscard]] float envelopeCoefficient(const Envelope& env, int which) const noexcept;
    [[nodiscard]] float readLine(float position) const noexcept;
    void designEq(float frequency, float gain, float* out) const noexcept;
};

inline float AnaloguePolyVoice::AntiderivativeClip::process(float z) noexcept
{
    if (sign * z < 0.0f)
    {
        sign = -sign;
        previous = -std::min(previous, level);
    }
    const float u = sign * z;
    const float p = previous;
    const float L = level;
    float v;
    if (u < L && p < L)
        v = (u + p) * 0.5f;
    else if (u < L)
        v = L + ((L - u) * (u - L) * 0.5f) / (p - u);
    else if (p < L)
        v = L + ((L - p) * (p - L) * 0.5f) / (u - p);
    else
        v = L;
    previous = u;
    return sign * v;
}
} // namespace Olvex::J5M
