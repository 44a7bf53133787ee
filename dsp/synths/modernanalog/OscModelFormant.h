#pragma once

namespace Olvex::J5M
{
/** "Formant" (bank model 2): a grain oscillator. Twice per note period a grain starts: a sine
    burst at the formant frequency under a raised-cosine window; the formant is fixed, follows
    the note or a blend, and may glide down within each grain. Alternate grains can be weakened
    or modulated by the note phase. Each hard grain start is corrected by a two-sample polynomial
    step, and the output is DC-blocked. Mono. Included through OscillatorModelBank.h. */
struct FormantOscModel
{
    void start(float rate, float startPhase) noexcept;
    /** p1..p6 in 0..1 (p7 unused). */
    void controls(bool reset, const float* p) noexcept;
    float render(float frequencyHz) noexcept;

    /** Value of a grain: note phase n, grain phase q, formant phase phi (cycles), alternate-grain
        shaping c (p4), formant offset d (p5) and modulation amount g (p6). */
    [[nodiscard]] static float grainValue(float n, float q, float phi, float c, float d, float g) noexcept;

    // Phases in cycles.
    float notePhase = 0.0f;    ///< 0..1 at the note frequency
    float grainPhase = 0.0f;   ///< 0..1 at twice the note frequency
    float formantPhase = 0.0f; ///< 0..1
    float formantInc = 0.0f;   ///< current formant increment, decays within a grain
    bool firstSample = true;
    float pendingOut = 0.0f; ///< this sample with its correction, output one sample later
    float lastP4 = 0.0f, lastP5 = 0.0f, lastP6 = 0.0f;

    float rate = 48000.0f;
    float smoothK = 0.0f; ///< 20 Hz per sample
    float dcK = 0.0f;     ///< 10 Hz DC blocker
    float dcState = 0.0f;

    // Targets and smoothed values.
    float ratioTarget = 1.0f, ratio = 1.0f;             ///< formant ratio 1..256
    float formantStepTarget = 0.0f, formantStep = 0.0f; ///< fixed-formant increment: 100 Hz x ratio
    float p3Target = 0.0f, p3 = 0.0f;
    float p4Target = 0.0f, p4 = 0.0f;
    float p5Target = 0.0f, p5 = 0.0f;
    float p6Target = 0.0f, p6 = 0.0f;
    float sweepPole = 1.0f; ///< per-sample factor of formantInc

private:
    float grainStep(float a, float b, float c, float d, float e, float g) noexcept;
};
} // namespace Olvex::J5M
