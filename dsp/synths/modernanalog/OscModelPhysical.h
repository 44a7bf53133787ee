// The bank header holds the triangle cores this model uses and includes this header after them,
// so the bank include sits outside the guard: either header may be included first.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#ifndef V3_DSP_SYNTHS_MODERNANALOG_OSCMODELPHYSICAL_H
#define V3_DSP_SYNTHS_MODERNANALOG_OSCMODELPHYSICAL_H

#include <cstdint>

namespace Olvex::J5M
{
/** Trapezoidal state-variable low-pass: coefficient g (tan of the cut-off), damping k. */
struct PhysicalLowPass
{
    float g = 0.0f;
    float k = 1.0f;
    float h = 1.0f; ///< 1 / (1 + k g + g^2)
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients(float newG, float newK) noexcept
    {
        g = newG;
        k = newK;
        h = 1.0f / (1.0f + k * g + g * g);
    }
    float process(float x) noexcept;
};

/** The delay-line loop of the Physical model: a 1024-sample line read at 4..1020 samples, an
    optional dispersion all-pass, a loop low-pass, a DC blocker and an output limiter. Notes whose
    loop would be longer than 1020 samples run it at a reduced internal rate (stepInc < 1) and
    interpolate between its outputs. */
struct WaveguideString
{
    static constexpr int lineLength = 1024;
    static constexpr int allpassLength = 256;
    static constexpr float minDelay = 4.0f;
    /** The longest loop: a 4-point read at 1020 reaches offset 1022, inside the line. */
    static constexpr float maxDelay = 1020.0f;
    /** Loop output level that the limiter holds at once (the model answers 0.7 of it). */
    static constexpr float outputCeiling = 5.0f;

    float line[lineLength] = {};
    std::int32_t writeIndex = 0; ///< decrements; the newest sample sits at writeIndex + 1
    float allpass[allpassLength] = {};
    std::int32_t apIndex = 0;

    float delay = 100.0f;       ///< smoothed loop delay in internal samples, the filters' share taken out
    float targetDelay = 100.0f; ///< 4..1020
    float apDelay = 0.0f;       ///< all-pass delay, samples
    float mainDelay = 4.0f;     ///< fractional line read: delay less the all-pass's share and the read's own error
    float apCoef = 0.0f;
    bool allpassActive = false; ///< the all-pass is 4 samples or more and leaves a line of 4

    PhysicalLowPass loopFilter; ///< k = 2.5
    float lpBlend = 1.0f;       ///< 0..1, how much of the loop low-pass is heard in the loop

    float dcState = 0.0f;
    float dcK = 0.0f;           ///< k(20 Hz) at the rate
    float agcGain = 1.0f;
    float agcUpK = 0.0f;        ///< k(5 Hz): release toward unity
    float agcDownK = 0.0f;      ///< k(50 Hz): pull-back of a loop above +-1, about 3 ms

    float stepInc = 0.0f;       ///< loop advances per output sample, 0..1
    float stepAcc = 0.0f;
    float outPrev = 0.0f, outCur = 0.0f;

    float delayK = 0.0f;        ///< k(20 Hz) at the control rate
    bool firstControl = true;

    // What the last control step tuned for, so a held note skips the phase sums ----
    float tunedX = -1.0f, tunedG = 0.0f, tunedBlend = 0.0f, tunedDcK = 0.0f; ///< x and the filters' settings
    float tunedStep = 1.0f, tunedTarget = 100.0f, tunedW = 0.0f;
    float readFor = -1.0f, readCoef = 0.0f;                 ///< delay and apCoef the read was set for

    void start(float rate) noexcept;
    /** Control step at x = frequency / rate with stiffness a (0..1). The line is as
        long as makes the whole loop (line, all-pass, low-pass blend, DC blocker and the read's
        interpolation) turn a full cycle at the note, so the fundamental sits on it. */
    void control(float x, float a) noexcept;
    /** One output sample with the pluck and sustain excitations. */
    float process(float e1, float e2) noexcept;

    /** Phase in radians (negative: a lag) of the loop's low-pass blend and DC blocker at w
        radians per loop step. */
    [[nodiscard]] float filterPhase(float w) const noexcept;
    /** Phase in radians of the all-pass (apDelay, apCoef) at w radians per loop step. */
    [[nodiscard]] float allpassPhase(float w) const noexcept;
    /** How far the 4-point read at fraction f (0..1) departs in phase from a delay of f, in
        radians at w. */
    [[nodiscard]] static float readPhaseError(float w, float f) noexcept;

private:
    float readLoop() noexcept;
};

/** Oscillator model 5, "Physical": a plucked, optionally bowed string. A band-limited triangle at
    a multiple of the note, mixed with noise and low-passed, excites a WaveguideString; the pluck
    branch sounds for one note period and decays, the sustain branch takes over. Mono. */
struct PhysicalOscModel
{
    float rate = 48000.0f;
    std::int32_t countdown = 1;
    std::int32_t period = 8;

    // Exciter ----
    BlampTriangle exciterCore;
    PhysicalLowPass pluckFilter;   ///< damping 1
    PhysicalLowPass sustainFilter; ///< damping 3.3333333
    bool filterDirty = true;

    // Targets and their control-rate smoothed values (2 Hz at rate / 8) ----
    float stiffnessTarget = 0.0f, stiffness = 0.0f;         ///< p1, 0..1
    float exciterRatioTarget = 1.0f, exciterRatio = 1.0f;   ///< 2^(5 p6), 1..32 times the note
    float smoothK = 0.0f;

    // Plain values ----
    float pluckNoise = 0.0f;          ///< p4: noise share of the pluck, 0..1
    float exciterCutoffRatio = 2.0f;  ///< 2^(1 + 6 p5): the exciter low-passes cut off at 4 x this x the note
    float sustainTri = 0.0f;          ///< 0..0.25, p2 below 0.5
    float sustainNoise = 0.0f;        ///< 0..0.75, p2 above 0.5

    // Pluck burst: full level for one note period, then -0.18 dB per sample ----
    std::int32_t burstCount = 0;
    float burstGain = 1.0f;

    float exciterInc = 0.0f;
    WaveguideString string;

    void start(float newRate, float startPhase) noexcept;
    /** p1 stiffness, p2 sustain (0 triangle, 0.5 none, 1 noise), p3 brightness, p4 pluck noise,
        p5 exciter cut-off, p6 exciter ratio, all 0..1; p7 the start frequency in Hz. */
    void controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One mono sample at frequencyHz. */
    float render(float frequencyHz) noexcept;

private:
    void controlStep(float frequencyHz) noexcept;
};
} // namespace Olvex::J5M

#endif
