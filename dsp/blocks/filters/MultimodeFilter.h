#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The library's multimode state-variable filter record: one set of coefficients shared by up
    to eight channel sections. Effects pick a mode, point each section's output at the state
    that mode uses, and run the per-sample step of their mode (mode 6, the smoothed high-pass,
    is here as step6). The older name of the record is SvfBank, of the update setCutoff. */
struct MultimodeFilter
{
    static constexpr int maxSections = 8;

    struct Section
    {
        float* output = nullptr; ///< the state that is this section's output
        float* second = nullptr; ///< a second tap (the previous input in mode 6)
        float p = 0.0f;          ///< previous input (+1e-8)
        float s1 = 0.0f;         ///< low-pass state
        float s2 = 0.0f;         ///< band-pass state
        float s3 = 0.0f;         ///< smoothed high-pass state
        float extra[4] = {};     ///< further states of other modes
    };

    /** Builds the record as reset does. */
    void init() noexcept { reset(); }
    /** Mode 1, guard level 1e-8, every state 0, both taps of each section at its s1. */
    void reset() noexcept;
    /** Mode 6 with every section's output at s3 and its second tap at p. */
    void setMode6() noexcept;

    /** Coefficients from fn = f / fs (cycles per sample) and resonance r (limited to 0..1):
        F, F2, d, k and the energy guard, which keeps a resonant filter from running away.
        Reads the mode and the sections' s1, s2. */
    void setFrequency(float fn, float r) noexcept;
    /** The same update under its older name. */
    void setCutoff(float fn, float r) noexcept { setFrequency(fn, r); }

    /** The mode-6 step of one section; answers 0.5 x s3 (the smoothed high-pass). */
    float step6(Section& s, float x) const noexcept
    {
        const float hp = x - s.s1 - d * s.s2 + s.p;
        s.s2 += F * hp;
        s.s1 += F2 * s.s2;
        s.s3 += (hp - s.s3) * (1.9f - k);
        s.p = x + 1e-8f;
        return 0.5f * s.s3;
    }

    std::int32_t mode = 1;
    float guardLevel = 1e-8f;
    float F = 0.0f;  ///< band-pass integrator coefficient (g)
    float F2 = 0.0f; ///< low-pass integrator coefficient (m)
    float d = 0.0f;  ///< damping (k)
    float k = 0.0f;  ///< output smoother amount, min(F, 1) (w)
    Section sections[maxSections];
};

/** The record under its older name. */
using SvfBank = MultimodeFilter;
} // namespace Olvex::J5M
