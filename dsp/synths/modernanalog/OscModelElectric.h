// The bank header includes this header; its include sits outside the guard so that either
// header may be included first.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#ifndef V3_DSP_SYNTHS_MODERNANALOG_OSCMODELELECTRIC_H
#define V3_DSP_SYNTHS_MODERNANALOG_OSCMODELELECTRIC_H

#include <cstdint>

namespace Olvex::J5M
{
/** Oscillator model 6, "Electric": a vibrating tine before a magnetic pickup. A polynomial sine
    tine and its copy a quarter period later, frequency-modulated by a polynomial sine, pass
    through two rational pickup curves 1 / (x^2 + gap) that set the even and odd products by the
    tine's offset and distance; a 20 Hz DC blocker follows. Mono. */
struct ElectricOscModel
{
    float rate = 48000.0f;
    std::int32_t countdown = 1;
    std::int32_t period = 4;
    float smoothK = 0.0f; ///< k(40 Hz) at rate / 4

    float carrierPhase = 0.5f; ///< -1..1, wraps by 2
    float modPhase = 0.0f;     ///< -1..1, wraps by 2
    float carrierInc = 0.0f;
    float modInc = 0.0f;

    // Targets and their smoothed copies ----
    float driveTarget = 0.0f, drive = 0.0f;           ///< 2 p1, tine amplitude
    float gapTarget = 0.002f, gap = 0.002f;           ///< 0.1 p3^3 + 0.002, pickup distance
    float quarterGapTarget = 0.0005f, quarterGap = 0.0005f;
    float offsetTarget = 0.0f, offset = 0.0f;         ///< 0.07 p4^2, tine offset from the pickup axis
    float offset7Target = 0.0f, offset7 = 0.0f;       ///< 0.7 offset
    float indexTarget = 0.0f, index = 0.0f;           ///< modulation index, 0..1

    // Pickup weights, from p2 and the smoothed gap, so that a gap change glides ----
    float pickupBalance = 0.5f; ///< p2
    float mixA = 0.0f;          ///< p2 gap: weight of the first pickup term
    float mixB = 0.0f;          ///< (1 - p2) 0.2 (0.01 + gap): weight of the second

    // Plain values ----
    float modRatio = 1.0f; ///< 2^(4 p5), 1..16

    float hpState = 0.0f;
    float hpK = 0.0f; ///< k(20 Hz) at the rate

    /** The tine's polynomial sine 0.5 x (x^2 - 1)(x^2 - 2): one period over x in [-1, 1). */
    [[nodiscard]] static float tine(float x) noexcept { return x + x * x * x * (0.5f * x * x - 1.5f); }

    void start(float newRate, float startPhase) noexcept;
    /** p1 drive, p2 pickup mix, p3 gap, p4 offset, p5 modulator ratio, p6 modulation index, all
        0..1; p7 the start frequency in Hz. */
    void controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One mono sample at frequencyHz. */
    float render(float frequencyHz) noexcept;

private:
    void updatePickupMix() noexcept;
};
} // namespace Olvex::J5M

#endif
