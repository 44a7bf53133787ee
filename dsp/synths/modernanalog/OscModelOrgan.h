// The bank header includes this header; its include sits outside the guard so that either
// header may be included first.
#include "dsp/synths/modernanalog/OscModelAdditive.h"
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#ifndef V3_DSP_SYNTHS_MODERNANALOG_OSCMODELORGAN_H
#define V3_DSP_SYNTHS_MODERNANALOG_OSCMODELORGAN_H

#include <cstdint>

namespace Olvex::J5M
{
/** Oscillator model 9, "Organ": a fundamental and seven drawbar partials at the organ ratios 1.5,
    2, 3, 4, 5, 6 and 8, with three drawbar levels, a register sweep that opens them from the
    bottom or closes them from the top, and a decaying percussion on the second or third
    harmonic. Levels glide at 10 Hz, recomputed every 8 samples. Mono. */
struct OrganOscModel
{
    float rate = 48000.0f;
    std::int32_t countdown = 1;
    std::int32_t period = 8;
    bool firstTick = true; ///< levels jump to their targets at the first control step
    SinePartials partials;

    float fundLevel = 0.0f;               ///< p1^2
    float drawLevels[3] = {0.0f, 0.0f, 0.0f}; ///< p2, p3, p4
    float lowCountTarget = 7.5f, lowCount = 7.5f;   ///< 0..7.5: partials opened from the bottom
    float highCountTarget = 7.5f, highCount = 7.5f; ///< 0..7.5: partials kept from the top

    // Percussion ----
    float percAmount = 0.0f;  ///< 0..1, strongest at p6 = 0 and 1
    bool percThird = false;   ///< on the ratio-3 partial (p6 >= 0.5), else on ratio 2
    float othersGain = 1.0f;  ///< 1 - 0.4 percAmount
    float percEnv = 1.0f;
    float percDecay = 1.0f;   ///< per control step, a time constant of about 50 ms
    float smoothK = 0.0f;     ///< k(10 Hz) at rate / 8

    /** Ratio of each partial to the note. */
    static constexpr float ratios[SinePartials::count] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    /** Which drawbar level (p2, p3, p4 as 0, 1, 2) each of partials 1..7 takes. */
    static constexpr int drawbarOf[SinePartials::count] = {-1, 1, 0, 1, 0, 2, 1, 0};

    void start(float newRate, float startPhase) noexcept;
    /** p1 fundamental, p2-p4 drawbar levels, p5 register sweep, p6 percussion (0 ratio 2, 0.5 none,
        1 ratio 3), all 0..1; p7 is not used. */
    void controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One mono sample at frequencyHz. */
    float render(float frequencyHz) noexcept;

private:
    void controlStep(float frequencyHz) noexcept;
};
} // namespace Olvex::J5M

#endif
