#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** "3 OP FM" (bank model 1): a sine carrier phase-modulated by two parallel sine modulators,
    each at a ratio of the note, at a fixed frequency or a blend of both; the carrier, low-passed
    at 500 Hz, feeds back into both modulators' phases. Mono. Included through
    OscillatorModelBank.h. */
struct ThreeOpFmOscModel
{
    /** Semitone value of the modulator ratio table at p (0..1): plateaus of musical and classic
        inharmonic ratios joined by straight ramps, read with linear interpolation at p x 128. */
    [[nodiscard]] static float fmRatio(float p) noexcept;

    void start(float rate, float startPhase) noexcept;
    /** p1..p6 in 0..1; p7 the note's start frequency in Hz, read only with reset. */
    void controls(bool reset, const float* p) noexcept;
    float render(float frequencyHz) noexcept;

    // Phase accumulators: 2^32 is one cycle.
    std::uint32_t carrierPhase = 0;
    std::uint32_t mod1Phase = 0;
    std::uint32_t mod2Phase = 0;
    float feedbackState = 0.0f; ///< carrier output low-passed at 500 Hz, -1..1

    float rate = 48000.0f; ///< Hz
    // Smoothed pairs: target and current.
    float ratio1Target = 1.0f, ratio1 = 1.0f;
    float ratio2Target = 4.0f, ratio2 = 4.0f;
    float feedbackTarget = 0.0f, feedback = 0.0f;
    float index1Target = 0.0f, index1 = 0.0f; ///< cycles of carrier phase per unit modulator
    float index2Target = 0.0f, index2 = 0.0f;
    float fixed1 = 20.0f, fixed2 = 80.0f; ///< fixed modulator frequencies in Hz
    float track = 0.0f;                   ///< 1 = modulators follow the note, 0 = fixed
    float highNoteScale = 1.0f;           ///< index scale of the note, fixed at its first control call
    float smoothK = 0.0f;                 ///< 10 Hz per sample
    float feedbackK = 0.0f;               ///< 500 Hz per sample
};
} // namespace Olvex::J5M
