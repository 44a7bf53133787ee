#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** "Waveshaper" (bank model 0): a band-limited triangle of adjustable symmetry passes a morphing
    static curve, then two wave folders with a one-pole low-pass between them; the result is
    cross-faded with a sine made from a second, symmetric triangle core. Drive and curve amount
    fall at high pitch. Mono. Included through OscillatorModelBank.h, after the triangle cores. */
struct WaveshaperOscModel
{
    static constexpr int curveCount = 5;
    static constexpr int curveSize = 257; ///< entries 0..256 for inputs -1..+1, values / 32768
    static constexpr int foldSize = 516;  ///< one leading entry, then entries 0..512 and guards

    /** The five morphing curves in 16-bit steps. */
    [[nodiscard]] static const std::int16_t (&shapeCurves())[curveCount][curveSize];
    /** The two folding curves, as stored (one leading entry). */
    [[nodiscard]] static const float (&foldA())[foldSize];
    [[nodiscard]] static const float (&foldB())[foldSize];
    /** A folding curve at u in -0.5..0.5: x = (u + 0.5) 512, linear between stored entries
        (int)x + 1 and (int)x + 2. */
    [[nodiscard]] static float fold(const float (&table)[foldSize], float u) noexcept;
    /** The curve blend at shape position 0..3.9999 for a core value v in -1..1. */
    [[nodiscard]] static float curve(float shape, float v) noexcept;

    void start(float rate, float startPhase) noexcept;
    /** p1..p6 in 0..1, p7 the note's start frequency in Hz. */
    void controls(bool reset, const float* p) noexcept;
    float render(float frequencyHz) noexcept;

    BlampSlopedTriangle core;
    BlampTriangle sineCore;
    float rate = 48000.0f;
    // Targets and smoothed values.
    float shapeTarget = 1.99995f, shape = 1.99995f; ///< curve position 0..3.9999
    float drive1Target = 0.03f, drive1 = 0.03f;
    float drive2Target = 0.03f, drive2 = 0.03f;
    float mixTarget = 0.0f, mix = 0.0f;
    float turnTarget = 0.5f, turn = 0.5f; ///< turning point of the sloped core
    float lpCoefTarget = 1.0f, lpCoef = 1.0f;
    float lpState = 0.0f;
    float smoothK = 0.0f; ///< 5 Hz at rate / 4
    std::int32_t countdown = 1;
    std::int32_t period = 4;
};
} // namespace Olvex::J5M
