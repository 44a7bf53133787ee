#pragma once

#include <cmath>
#include <string>
#include <utility>

// The cutoff convention every filter module shares: a normalised "Cutoff" value v is the note
// v × 127 + offset on the process-wide tuning scale, times the module's frequency factor; the
// state-variable cores take the sine pair of the normalised cutoff.

namespace Znt::Filter
{
/** Note offset of the scale-aware filters' default settings ("cutoffOffset"), in semitones. */
inline constexpr float kDefaultCutoffOffset = 12.0f;

/** Note of a normalised cutoff: v × 127 + offset (single precision). */
[[nodiscard]] inline float cutoffNote(float v, float offset) noexcept
{
    return v * 127.0f + offset;
}
/** Frequency in Hz of a normalised cutoff on the process-wide scale (factor 1). */
[[nodiscard]] float cutoffFrequency(float v, float offset) noexcept;
/** The frequency text: "{:.2f} kHz" from 1000 Hz, else the nearest whole "{} Hz". */
[[nodiscard]] std::string cutoffText(float hz);
/** (frequencyToNote(hz) − offset) / 127, not clamped. */
[[nodiscard]] float normalizeCutoff(float hz, float offset) noexcept;
/** (noteToFrequency(offset), noteToFrequency(offset + 127)) in Hz. */
[[nodiscard]] std::pair<float, float> cutoffRange(float offset) noexcept;
/** Typed text to normalised cutoff: the leading number in Hz, or in kHz when the unit "kHz"
    follows it (so a displayed "1.50 kHz" reads back as 1500 Hz; "Hz" and no unit mean Hz).
    Text without a number gives 0, as the kernel's reader does. */
[[nodiscard]] float cutoffTextToValue(const std::string& text, float offset) noexcept;
/** The number of a cutoff text in Hz ("kHz" multiplies by 1000); false without a number. */
[[nodiscard]] bool parseFrequencyText(const std::string& text, double& hz) noexcept;
} // namespace Znt::Filter

namespace Tolvane::Dsp
{
/** Highest normalised cutoff the trapezoidal cores accept, in cycles per sub-step: at 0.5 the
    tangent reaches its pole and the integrators grow without bound, so every cutoff (and every
    modulated value) stops just below. */
inline constexpr float kMaxCoreCutoff = 0.499f;

/** x limited to 0..kMaxCoreCutoff (NaN gives 0). */
[[nodiscard]] inline float clampCoreCutoff(float x) noexcept
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < kMaxCoreCutoff ? x : kMaxCoreCutoff;
}

/** The sine pair of a normalised cutoff x (cycles per sample): s = sin(π·x), c = cos(π·x).
    B true: fixed polynomials (π, 2π − 5, π − 3, 2 − π/4, 1 − π/4) exact at x = 0 and 0.5;
    B false: the single-precision library sine and cosine. */
template <bool B>
inline void cutoffSinePair(float x, float& s, float& c) noexcept
{
    if constexpr (B)
    {
        const float g = 4.0f * x * x;
        s = (3.1415927f - (1.2831855f - 0.14159274f * g) * g) * x;
        c = 1.0f - (1.2146018f - 0.21460181f * g) * g;
    }
    else
    {
        const float a = 3.1415927f * x;
        s = std::sin(a);
        c = std::cos(a);
    }
}

/** The trapezoidal state-variable coefficients shared by the dual-SVF and SH101 cores, from the
    sine pair of x and the resonance r (k = 2 − 2r): a = S2·h, b = (−2s² − k·S2)·h, c = 2s²·h with
    S2 = 2·s·C and h = 1 / (2 + k·S2). */
struct SvfCoefficients
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float k = 2.0f;

    template <bool B>
    void compute(float x, float r) noexcept
    {
        float s, cosine;
        cutoffSinePair<B>(clampCoreCutoff(x), s, cosine);
        const float s2 = 2.0f * s * cosine;
        k = 2.0f - 2.0f * r;
        const float h = 1.0f / (2.0f + k * s2);
        a = s2 * h;
        b = (-2.0f * s * s - k * s2) * h;
        c = 2.0f * s * s * h;
    }
};
} // namespace Tolvane::Dsp
