// The bank header includes this header; its include sits outside the guard so that either
// header may be included first.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#ifndef V3_DSP_SYNTHS_MODERNANALOG_OSCMODELADDITIVE_H
#define V3_DSP_SYNTHS_MODERNANALOG_OSCMODELADDITIVE_H

#include <cstdint>

namespace Olvex::J5M
{
/** Eight sine partials read from sineTable10000: their phases (0..1), increments (cycles per
    sample) and levels, shared by the Additive and Organ models. */
struct SinePartials
{
    static constexpr int count = 8;
    float phase[count] = {};
    float increment[count] = {};
    float level[count] = {};

    void resetPhases() noexcept
    {
        for (float& p : phase)
            p = 0.0f;
    }
    /** Advances every phase by its increment and wraps it into 0..1. */
    void advance() noexcept;
    /** Partial k's level times sineTable10000 at its phase: readSine10000 without the wrap,
        which advance has already done. */
    [[nodiscard]] float value(int k) const noexcept
    {
        const float* t = sineTable10000().data();
        const float x = phase[k] * 10000.0f;
        int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        int n = i + 1;
        if (n >= 10000) // phase 1 reads as phase 0
        {
            n -= 10000;
            if (i >= 10000)
                i -= 10000;
        }
        return level[k] * (t[i] + (t[n] - t[i]) * f);
    }
};

/** Oscillator model 8, "Additive": eight consecutive members of a stretched harmonic series with
    a selectable first member, a spacing blended between real and whole steps, a level roll-off, a
    fixed detune pattern and a glide; even and odd partial groups go left and right. Partials
    at or above 0.49 of the rate are silent. Frequencies and levels are recomputed every 8 samples. */
struct AdditiveOscModel
{
    float rate = 48000.0f;
    std::int32_t countdown = 1;
    std::int32_t period = 8;
    bool firstTick = true; ///< increments jump to their targets at the first control step
    SinePartials partials;

    std::int32_t firstPartial = 0; ///< (int)(16 p1), 0..16
    float spacing = 1.0f;          ///< 0..9, p2 (0.5 gives harmonic steps)
    std::int32_t intSpacing = 1;   ///< spacing rounded
    float integerBlend = 0.0f;     ///< p3: 0 real spacing, 1 whole-number spacing
    float rolloff = 1.0f;          ///< 0..51: partial k has level 1 / (1 + rolloff k)
    float spread = 0.0f;           ///< 0.1 p5^2, detune depth
    float glideK = 1.0f;           ///< 1 (jump) or k(0.25..20 Hz) at rate / 8

    /** Detune of each partial, times spread. */
    static constexpr float detunePattern[SinePartials::count] = {0.0f, -1.0f, 1.0f, -0.73f, 0.873f, -0.41f, 0.37f, -0.11f};

    void start(float newRate, float startPhase) noexcept;
    /** p1 first partial, p2 spacing, p3 whole-number blend, p4 roll-off, p5 detune, p6 glide, all
        0..1; p7 is not used. */
    void controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One sample at frequencyHz: answers the mono sum and writes left and right when given. */
    float render(float frequencyHz, float* left, float* right) noexcept;

private:
    void controlStep(float frequencyHz) noexcept;
};
} // namespace Olvex::J5M

#endif
