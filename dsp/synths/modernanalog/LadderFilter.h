#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The four-stage ladder of the ModernAnalogV2 voice (its filter 1 items 0-7) and the FMBass
    voice: low-pass 24/18/12/6 dB, high-pass 24/12 dB and band-pass 24/12 dB, with a saturating
    feedback path. One filter per channel; the owner sets the coefficients at its control rate or
    per sample, the filter runs per sample. ModernAnalogV2 names it ModernAnalogV2::LadderFilter
    (a member alias of this class); the name differs from the blocks' filter-stage record. */
class ModernLadderFilter
{
public:
    enum Mode : std::int32_t
    {
        lp24 = 0, lp18, lp12, lp6, hp24, hp12, bp24, bp12, modeCount
    };

    struct ModeValues
    {
        float inputGain;
        float mix[5];      ///< weights of u and the four stage outputs
        float outputGain;  ///< the mode's own output gain
        float compensation;
        float saturationRange;
        float resonanceRange;
        bool saturate;
    };
    static const ModeValues modes[modeCount];

    /** Loads the mode's values (0..7; others are limited to the range) and clears the states. */
    void setMode(int mode) noexcept;
    /** cutoff: normalised frequency G, limited to 0..0.49; resonance 0..1. */
    void setCoefficients(float cutoff, float resonance) noexcept;
    /** One sample. */
    float process(float x) noexcept
    {
        const ModeValues& m = modes[mode];
        const float u0 = x * m.inputGain;
        const float s = state[0] * weights[0] + state[1] * weights[1] + state[2] * weights[2] + state[3] * weights[3];
        float l = (u0 - k * s) * 1.5f / m.saturationRange;
        l = l > 1.5f ? 1.5f : (l < -1.5f ? -1.5f : l);
        if (m.saturate)
            l = l * (1.0f - 0.14814815f * l * l);
        const float u = l * m.saturationRange / 1.5f * inputScale;
        float in = u;
        float y[4];
        for (int i = 0; i < 4; ++i)
        {
            const float v = (in - state[i]) * K;
            y[i] = state[i] + v;
            state[i] = y[i] + v;
            in = y[i];
        }
        return (m.mix[0] * u + m.mix[1] * y[0] + m.mix[2] * y[1] + m.mix[3] * y[2] + m.mix[4] * y[3]) * outputGain *
               m.outputGain;
    }
    void reset() noexcept { state[0] = state[1] = state[2] = state[3] = 0.0f; }
    /** Sets the four stage states (a note's starting click). */
    void setState(const float (&s)[4]) noexcept
    {
        for (int i = 0; i < 4; ++i)
            state[i] = s[i];
    }
    [[nodiscard]] int getMode() const noexcept { return mode; }
    [[nodiscard]] const float* getState() const noexcept { return state; }

    // Coefficients (written by setCoefficients, or directly by an owner) ----
    float K = 0.0f;
    float weights[4] = {};
    float k = 0.0f;
    float inputScale = 1.0f;
    float outputGain = 1.0f;

private:
    int mode = 0;
    float state[4] = {};
};
} // namespace Olvex::J5M
