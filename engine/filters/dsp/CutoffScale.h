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

/** Where a host rate lies against the 44.1 kHz the two-stage loops of the dual-SVF and SH101
    cores are timed by: each core compiles its step once per band (FeedbackDelay::read), so that
    a 44.1 kHz host runs the loop as written. */
enum class RateBand
{
    below,
    reference,
    above
};

/** How the two-stage loops of the dual-SVF and SH101 cores read the band-pass value they feed
    back, so that it arrives as long after it was made at every host rate as it does one sub-step
    later at 44.1 kHz: d = fs / 44100 sub-steps. Fed back one sub-step late at every rate, the
    value came later in time the lower the rate, and a self-oscillating loop rang up to half a
    percent lower in pitch at 32 kHz than at 192 kHz: voices ringing together then summed to
    levels that moved by 1-4 dB with the rate.

    From the last sub-step's value b1, the one before it b0 and the last change e of the second
    stage's band-pass integrator before saturation (half a sub-step's worth): above 44.1 kHz
    b1 + (d − 1)(b0 − b1), a step back along the last change per sub-step; below it
    b1 + 2 (1 − d) e, up to half a sub-step ahead (a mix of two values the loop holds, so it
    stays bounded); at 44.1 kHz b1. d is held within 0.5..4.354 (22.05 to 192 kHz). */
struct FeedbackDelay
{
    static constexpr float referenceRate = 44100.0f;

    RateBand band = RateBand::reference;
    float weight = 0.0f; ///< 2 (1 − d) below the reference, d − 1 above it

    /** The band and weight of a host rate in Hz (not positive: the reference rate). */
    void setRate(float fs) noexcept
    {
        float d = fs > 0.0f ? fs / referenceRate : 1.0f;
        d = d < 0.5f ? 0.5f : (d > 4.3537416f ? 4.3537416f : d);
        band = d < 1.0f ? RateBand::below : (d > 1.0f ? RateBand::above : RateBand::reference);
        weight = d < 1.0f ? 2.0f * (1.0f - d) : d - 1.0f;
    }
    /** The value fed back from b1, b0 and e in band R with the band's weight w. */
    template <RateBand R, typename T>
    [[nodiscard]] static T read(T b1, T b0, T e, T w) noexcept
    {
        if constexpr (R == RateBand::below)
            return b1 + w * e;
        else if constexpr (R == RateBand::above)
            return b1 + w * (b0 - b1);
        else
            return b1;
    }
};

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
