#pragma once

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "engine/filters/dsp/VSimd.h"

namespace Olvex::J5M::SH101
{
/** The core's sine-pair parameter B that leaves the choice to the core's value
    (setPolynomialSine) at run time: the sine pair only shapes the coefficients, so one compiled
    core serves both. */
inline constexpr int sh101SineAtRunTime = 2;

/** A four-pole low-pass of two trapezoidal state-variable stages in series; the band-pass output
    of the second stage is fed back, as late as one sub-step at 44.1 kHz (FeedbackDelay, set by
    the owner for its rate; one sub-step until then), clamped to ±1 and saturated, into the
    first. The output crossfades between the stage-1 low-pass (12 dB/oct, x = 0) and the stage-2
    low-pass (24 dB/oct, x = 1).

    T is the sample type: VSimd<float, 2> in the voices (lane 0 left, lane 1 right, one set of
    coefficients), float in the response display. N (1, 2, 4) sub-steps per sample with the input
    held at the cutoff divided by N; B chooses the sine pair (1 polynomial, 0 the library's,
    sh101SineAtRunTime the choice of setPolynomialSine, taken per coefficient update). The
    cutoff is held below half the sub-step rate. An owner on a signal runs processIn<R> in the
    band R of its rate (getRateBand); process picks the band per call. Straight-line arithmetic; audio thread; no
    allocation. */
template <typename T, int N, int B>
class Sh101Filter
{
    static_assert(N == 1 || N == 2 || N == 4, "1, 2 or 4 sub-steps");
    static_assert(B >= 0 && B <= sh101SineAtRunTime, "two sine pairs, or the choice at run time");

public:
    static constexpr int oversampling = N;

    /** x0: cutoff in cycles per sample at the base rate; r: resonance 0..1 (k = 2 − 2r). */
    void setCoefficients(float x0, float r) noexcept
    {
        if constexpr (B == sh101SineAtRunTime)
        {
            if (polynomialSine)
                coefficients.template compute<true>(x0 * (1.0f / N), r);
            else
                coefficients.template compute<false>(x0 * (1.0f / N), r);
        }
        else
            coefficients.template compute<B == 1>(x0 * (1.0f / N), r);
    }
    /** The sine pair of a core of sh101SineAtRunTime (true: polynomial); the coefficients follow
        at the next setCoefficients. */
    void setPolynomialSine(bool polynomial) noexcept
        requires(B == sh101SineAtRunTime)
    {
        polynomialSine = polynomial;
    }
    /** Whether the coefficients take the polynomial sine pair: B's, or setPolynomialSine's. */
    [[nodiscard]] bool getPolynomialSine() const noexcept { return B == sh101SineAtRunTime ? polynomialSine : B == 1; }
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
        Tolvane::Dsp::SvfVoiceLanes<T> l{s1, s2, t1, t2, fb, fbBefore, change};
        const T y = processVoiceLanes<R>(l, T(coefficients.a), T(coefficients.b), T(coefficients.c), T(delay.weight), u, w, winv, T(x));
        storeLanes(l);
        return y;
    }

    /** processIn on state l and coefficients a, b, c, feedback weight and crossfade x given lane
        by lane (voices side by side): lane for lane the same operations, bit for bit. */
    template <Tolvane::Dsp::RateBand R, typename V>
    static V processVoiceLanes(Tolvane::Dsp::SvfVoiceLanes<V>& l, V a, V b, V c, V weight, V u, float w, float winv, V x) noexcept
    {
        V lp1{}, lp2{};
        for (int i = 0; i < N; ++i)
        {
            const V f = vmin(vmax(Tolvane::Dsp::FeedbackDelay::read<R>(l.fb, l.fbBefore, l.change, weight), V(-1.0f)), V(1.0f));
            const V in1 = u - l.s2 + saturateClamped(f, w, winv);
            const V d1 = b * l.s1 + a * in1;
            const V d2 = a * l.s1 + c * in1;
            lp1 = l.s2 + d2;
            l.s1 = l.s1 + V(2.0f) * d1;
            l.s2 = l.s2 + V(2.0f) * d2;
            const V in2 = lp1 - l.t2;
            const V e1 = b * l.t1 + a * in2;
            const V e2 = a * l.t1 + c * in2;
            const V bp2 = l.t1 + e1;
            lp2 = l.t2 + e2;
            l.t1 = l.t1 + V(2.0f) * e1;
            l.t2 = l.t2 + V(2.0f) * e2;
            // Each band keeps what its read takes.
            if constexpr (R == Tolvane::Dsp::RateBand::above)
                l.fbBefore = l.fb;
            if constexpr (R == Tolvane::Dsp::RateBand::below)
                l.change = e1;
            l.fb = bp2;
        }
        return lp1 + (lp2 - lp1) * x;
    }

    /** The state as SvfVoiceLanes fields, and back. */
    [[nodiscard]] Tolvane::Dsp::SvfVoiceLanes<T> loadLanes() const noexcept { return {s1, s2, t1, t2, fb, fbBefore, change}; }
    void storeLanes(const Tolvane::Dsp::SvfVoiceLanes<T>& l) noexcept
    {
        s1 = l.s1;
        s2 = l.s2;
        t1 = l.t1;
        t2 = l.t2;
        fb = l.fb;
        fbBefore = l.fbBefore;
        change = l.change;
    }
    /** The feedback read's weight for the rate set (FeedbackDelay). */
    [[nodiscard]] float getFeedbackWeight() const noexcept { return delay.weight; }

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
    template <typename V = T>
    [[nodiscard]] static V saturateClamped(V z, float w, float winv) noexcept
    {
        const V hi = z + V(w), lo = z - V(w);
        const V cHi = vmin(hi, V(1.0f)), cLo = vmax(lo, V(-1.0f));
        return (cHi * ((hi + hi) - cHi) - cLo * ((lo + lo) - cLo)) * V(winv) * V(0.25f);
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
    bool polynomialSine = true; ///< the sine pair of a core of sh101SineAtRunTime
    T s1{};
    T s2{};
    T t1{};
    T t2{};
    T fb{};
    T fbBefore{};
    T change{};
};
} // namespace Olvex::J5M::SH101
