#pragma once

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/VSimd.h"

namespace Olvex::J5M::SH101
{
/** A four-pole low-pass of two trapezoidal state-variable stages in series; the band-pass output
    of the second stage is fed back, as late as one sub-step at 44.1 kHz (FeedbackDelay, set by
    the owner for its rate; one sub-step until then), clamped to ±1 and saturated, into the
    first. The output crossfades between the stage-1 low-pass (12 dB/oct, x = 0) and the stage-2
    low-pass (24 dB/oct, x = 1).

    T is the sample type: VSimd<float, 2> in the voices (lane 0 left, lane 1 right, one set of
    coefficients), float in the response display. N (1, 2, 4) sub-steps per sample with the input
    held at the cutoff divided by N; B chooses the polynomial sine pair. The cutoff is held below
    half the sub-step rate. An owner on a signal runs processIn<R> in the band R of its rate
    (getRateBand); process picks the band per call. Straight-line arithmetic; audio thread; no
    allocation. */
template <typename T, int N, bool B>
class Sh101Filter
{
    static_assert(N == 1 || N == 2 || N == 4, "1, 2 or 4 sub-steps");

public:
    static constexpr int oversampling = N;
    static constexpr bool polynomialSine = B;

    /** x0: cutoff in cycles per sample at the base rate; r: resonance 0..1 (k = 2 − 2r). */
    void setCoefficients(float x0, float r) noexcept { coefficients.template compute<B>(x0 * (1.0f / N), r); }
    /** The feedback's timing for a host rate in Hz (FeedbackDelay). */
    void setSampleRate(float fs) noexcept { delay.setRate(fs); }
    [[nodiscard]] Tolvane::Dsp::RateBand getRateBand() const noexcept { return delay.band; }

    /** processIn in the band of the rate. */
    T process(T u, float w, float winv, float x) noexcept
    {
        using Tolvane::Dsp::RateBand;
        switch (delay.band)
        {
        case RateBand::below: return processIn<RateBand::below>(u, w, winv, x);
        case RateBand::above: return processIn<RateBand::above>(u, w, winv, x);
        default: return processIn<RateBand::reference>(u, w, winv, x);
        }
    }

    /** One input sample u (both lanes) through N sub-steps, in the band R of the rate set; w
        and winv are the saturator's half-width (at least 0) and its inverse (0.55 and
        1.8181818), x the crossfade position. */
    template <Tolvane::Dsp::RateBand R>
    T processIn(T u, float w, float winv, float x) noexcept
    {
        const T a = coefficients.a, b = coefficients.b, c = coefficients.c;
        const T weight(delay.weight);
        T lp1{}, lp2{};
        for (int i = 0; i < N; ++i)
        {
            const T f = vmin(vmax(Tolvane::Dsp::FeedbackDelay::read<R>(fb, fbBefore, change, weight), T(-1.0f)), T(1.0f));
            const T in1 = u - s2 + saturateClamped(f, w, winv);
            const T d1 = b * s1 + a * in1;
            const T d2 = a * s1 + c * in1;
            lp1 = s2 + d2;
            s1 = s1 + T(2.0f) * d1;
            s2 = s2 + T(2.0f) * d2;
            const T in2 = lp1 - t2;
            const T e1 = b * t1 + a * in2;
            const T e2 = a * t1 + c * in2;
            const T bp2 = t1 + e1;
            lp2 = t2 + e2;
            t1 = t1 + T(2.0f) * e1;
            t2 = t2 + T(2.0f) * e2;
            // Each band keeps what its read takes.
            if constexpr (R == Tolvane::Dsp::RateBand::above)
                fbBefore = fb;
            if constexpr (R == Tolvane::Dsp::RateBand::below)
                change = e1;
            fb = bp2;
        }
        return lp1 + (lp2 - lp1) * T(x);
    }

    /** Every state lane to 0 (coefficients kept). */
    void clear() noexcept { s1 = s2 = t1 = t2 = fb = fbBefore = change = T{}; }

    /** The feedback saturator: the average of a hard clip at ±1 over z − w .. z + w,
        (q(z + w) − q(z − w)) · winv · 0.25 with q(v) = v² inside ±1, else 2|v| − 1. */
    [[nodiscard]] static T saturate(T z, float w, float winv) noexcept
    {
        return (q(z + T(w)) - q(z - T(w))) * T(winv) * T(0.25f);
    }

    /** saturate(z) for z within −1..1 (fb after its clamp, or 0) and w ≥ 0: z + w is then at
        least −1 and z − w at most 1, so each q needs only one bound of c (|v| < 1 on the
        other side), and gives the same floats. */
    [[nodiscard]] static T saturateClamped(T z, float w, float winv) noexcept
    {
        const T hi = z + T(w), lo = z - T(w);
        const T cHi = vmin(hi, T(1.0f)), cLo = vmax(lo, T(-1.0f));
        return (cHi * ((hi + hi) - cHi) - cLo * ((lo + lo) - cLo)) * T(winv) * T(0.25f);
    }

    [[nodiscard]] const Tolvane::Dsp::SvfCoefficients& getCoefficients() const noexcept { return coefficients; }
    /** {s1, s2, t1, t2, fb, fbBefore, change}[field]: fb is the band-pass output of stage 2 before
        its clamp, fbBefore the one a sub-step earlier, change the last change of stage 2's
        band-pass integrator. */
    [[nodiscard]] T state(int field) const noexcept
    {
        const T fields[7] = {s1, s2, t1, t2, fb, fbBefore, change};
        return fields[field];
    }

private:
    /** q(v) as c × (2m − c) with m = |v| and c = min(m, 1): at m < 1 that is m × m (2m − m is
        exact), from 1 on 1 × (2m − 1); the same floats as the select of v² and 2|v| − 1, in
        fewer operations. */
    static T q(T v) noexcept
    {
        const T m = vabs(v);
        const T c = vmin(m, T(1.0f));
        return c * ((m + m) - c);
    }

    Tolvane::Dsp::SvfCoefficients coefficients;
    Tolvane::Dsp::FeedbackDelay delay;
    T s1{};
    T s2{};
    T t1{};
    T t2{};
    T fb{};
    T fbBefore{};
    T change{};
};
} // namespace Olvex::J5M::SH101
