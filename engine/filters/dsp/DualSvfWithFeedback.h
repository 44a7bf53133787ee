#pragma once

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/VSimd.h"

#include <cmath>
#include <type_traits>

#include <emmintrin.h>

namespace Tolvane::Dsp
{
/** Outputs of the state-variable cores. */
enum class SvfMode : int
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2
};

/** The mode index of a normalised "Mode" value: int(2 × v + 0.5), limited to 0..2 (a modulated
    value outside 0..1, or NaN, still selects a mode instead of silencing the voice). */
[[nodiscard]] inline int svfModeIndex(float v) noexcept
{
    const float t = 2.0f * v + 0.5f;
    if (!(t >= 0.0f))
        return 0;
    return t >= 3.0f ? 2 : static_cast<int>(t);
}

/** The state of a dual-SVF core with each lane of V another voice's channel (with V VFloat2,
    DualSvfWithFeedback::Lanes, its two channels in lanes 0 and 1). */
template <typename V>
struct SvfVoiceLanes
{
    V s1, s2, t1, t2, fb;
    V fbBefore; ///< the band-pass output of stage 2 one sub-step before fb
    V change;   ///< the last change of stage 2's band-pass integrator before saturation (half a sub-step's worth)
};
/** The coefficients of such voices, lane by lane: those of LaneCoefficients. */
template <typename V>
struct SvfVoiceCoefficients
{
    V a, b, c, k, delay, squash;
};

/** Two trapezoidal state-variable stages in series with the band-pass output of the second fed
    back into the first, as late as one sub-step at 44.1 kHz (FeedbackDelay, set by the owner for
    its rate; one sub-step until then); each stage saturates its band-pass integrator.

    N (1, 2, 4) sub-steps per sample with the input held, at the cutoff divided by N; B chooses
    the polynomial sine pair (true) or the library one. Two lanes (0 left, 1 right) share the
    coefficients; process runs one lane, processLanes both side by side in one vector (the same
    samples bit for bit). The 12 dB slope takes its output from stage 1, the 24 dB slope from stage 2;
    the second stage always runs, so the feedback acts at both slopes.

    No parameters: the owner sets the normalised cutoff and resonance and the host rate, and picks
    one processLanes<M, S24, R> per block, R the rate's band (getRateBand). The cutoff is held
    below half the sub-step rate (the trapezoidal integrators grow without bound at and above
    it); an owner that runs the loop on a signal also holds it within stableCutoff. Audio
    thread; no allocation. */
template <typename T, int N, bool B>
class DualSvfWithFeedback
{
    static_assert(N == 1 || N == 2 || N == 4, "1, 2 or 4 sub-steps");

public:
    static constexpr int oversampling = N;
    static constexpr bool polynomialSine = B;

    /** x0: cutoff in cycles per sample at the base rate; r: resonance 0..1 (k = 2 − 2r). */
    void setCoefficients(float x0, float r) noexcept { coefficients.template compute<B>(x0 * (1.0f / N), r); }
    /** The feedback's timing (FeedbackDelay) and, above 44.1 kHz, the share of the saturation
        each sub-step applies to the band-pass states (squashState), for a host rate in Hz. */
    void setSampleRate(float fs) noexcept
    {
        delay.setRate(fs);
        squash = delay.band == RateBand::above ? FeedbackDelay::referenceRate / fs : 1.0f;
    }
    [[nodiscard]] RateBand getRateBand() const noexcept { return delay.band; }

    /** Highest cutoff per sub-step (cycles) at which the loop stays stable: the band-pass value
        fed back one sub-step late turns the high-pass loop unstable from about 0.37 at full
        resonance, and its low-pass integrators then grow without bound. */
    static constexpr float maxStableSubStepCutoff = 0.32f;
    /** Highest cutoff in cycles per sample at the base rate, whatever the sub-steps: above about
        0.77 the high-pass and band-pass loops at high resonance lock into a cycle of N sub-steps,
        one period per base sample, which the last sub-step reads as a constant (at 22.05 and
        32 kHz the top of the range lies there with 4 sub-steps). 2 sub-steps stop here anyway. */
    static constexpr float maxBaseCutoff = 0.64f;

    /** x0 (cycles per sample at the base rate) held at the stable limit for N sub-steps at the
        host rate fs and at maxBaseCutoff; NaN passes (the coefficients take it as 0). Below
        44.1 kHz the feedback, read up to half a sub-step ahead (FeedbackDelay), turns the
        high-pass and band-pass loops at full resonance unstable sooner (from about 0.25 per
        sub-step at 22.05 kHz, where 0.32 blew up to non-finite samples): there the sub-step limit
        falls to 0.354 + 0.646 d of its 44.1 kHz value, d = fs / 44100 within FeedbackDelay's
        bounds, which keeps the 44.1 kHz margin. Above about 69 kHz the feedback read ahead of
        the sub-step (d − 1 of a sub-step's change) does the same: the loops at full resonance
        blew up from about 0.32 per sub-step at 88.2 kHz, 0.205 at 128 kHz and 0.155 at 176.4 kHz
        and up (a cutoff offset of +127 semitones reaches the limit there); the sub-step limit
        falls to 0.5 / d per sub-step, a margin of 1.2 or more. */
    [[nodiscard]] static float stableCutoff(float x0, float fs) noexcept
    {
        constexpr float subStepLimit = maxStableSubStepCutoff * static_cast<float>(N);
        float limit = subStepLimit < maxBaseCutoff ? subStepLimit : maxBaseCutoff;
        const float d = fs / FeedbackDelay::referenceRate;
        if (d < 1.0f)
        {
            const float share = 0.354f + 0.646f * (d > 0.5f ? d : 0.5f);
            const float below = subStepLimit * share;
            limit = below < limit ? below : limit;
        }
        else if (d * maxStableSubStepCutoff > aboveSubStepReach)
        {
            const float dd = d < maxRateRatio ? d : maxRateRatio;
            const float above = aboveSubStepReach / dd * static_cast<float>(N);
            limit = above < limit ? above : limit;
        }
        return x0 > limit ? limit : x0;
    }
    /** Above the reference rate: the highest cutoff per sub-step times the rate ratio d. */
    static constexpr float aboveSubStepReach = 0.5f;
    /** FeedbackDelay's largest rate ratio (its weight stops there). */
    static constexpr float maxRateRatio = 4.3537416f;

    /** One input sample u0 of lane (0 or 1) through N sub-steps at the rate's band; the last
        sub-step's output. */
    template <SvfMode M, bool Slope24>
    T process(int lane, T u0) noexcept
    {
        switch (delay.band)
        {
        case RateBand::below: return processLane<M, Slope24, RateBand::below>(lane, u0);
        case RateBand::above: return processLane<M, Slope24, RateBand::above>(lane, u0);
        default: return processLane<M, Slope24, RateBand::reference>(lane, u0);
        }
    }

    /** The state of both lanes in the lanes of vectors (lane 0 left, lane 1 right), for a block
        run through processLanes. Lanes 2 and 3 carry values no result reads. One type for every
        N and B, so that loops that read no coefficient computation are compiled once per N. */
    using Lanes = SvfVoiceLanes<VFloat2>;
    /** The coefficients, the feedback's weight and the saturation's share broadcast to every lane. */
    using LaneCoefficients = SvfVoiceCoefficients<VFloat2>;

    /** The state as the core keeps it: one vector per field, so a block loads and stores it
        whole. */
    [[nodiscard]] Lanes loadLanes() const noexcept { return lanes; }
    void storeLanes(const Lanes& l) noexcept { lanes = l; }
    /** The state where the core keeps it, for a loop shared by the cores of both sine pairs. */
    [[nodiscard]] Lanes& lanesInPlace() noexcept { return lanes; }
    [[nodiscard]] LaneCoefficients laneCoefficients() const noexcept
    {
        return {VFloat2(coefficients.a), VFloat2(coefficients.b), VFloat2(coefficients.c),
                VFloat2(coefficients.k), VFloat2(delay.weight),   VFloat2(squash)};
    }

    /** Both lanes of u0 through N sub-steps at once on the state l, in the band R of the rate
        the coefficients were made for: lane for lane the same operations, bit for bit, as process
        on each lane. */
    template <SvfMode M, bool Slope24, RateBand R>
    static VFloat2 processLanes(Lanes& l, const LaneCoefficients& q, VFloat2 u0) noexcept
    {
        VFloat2 y{};
        for (int i = 0; i < N; ++i)
            y = subStep<M, Slope24, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash);
        return y;
    }

    /** processLanes with the slope chosen at run time: slope24 all ones in every lane gives the
        24 dB slope's output, all zeros the 12 dB slope's (a bitwise select of the last sub-step's
        two outputs, so the same floats bit for bit). */
    template <SvfMode M, RateBand R>
    static VFloat2 processLanesAtSlope(Lanes& l, const LaneCoefficients& q, VFloat2 u0, __m128 slope24) noexcept
    {
        for (int i = 0; i + 1 < N; ++i)
            (void)subStep<M, true, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash);
        VFloat2 one, two;
        subStepBoth<M, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash, one, two);
        return VFloat2(VFloat2::Batch(_mm_or_ps(_mm_and_ps(slope24, two.v), _mm_andnot_ps(slope24, one.v))));
    }

    /** processLanes over lanes of any vector form V, each lane with its own state and
        coefficients (voices side by side): lane for lane the same operations, bit for bit. */
    template <SvfMode M, bool Slope24, RateBand R, typename V>
    static V processVoiceLanes(SvfVoiceLanes<V>& l, const SvfVoiceCoefficients<V>& q, V u0) noexcept
    {
        V y = u0;
        for (int i = 0; i < N; ++i)
            y = subStep<M, Slope24, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash);
        return y;
    }

    /** processVoiceLanes with the slope chosen at run time: pick(one, two) gives the last
        sub-step's 12 dB output (one) or its 24 dB output (two), each lane whole (a select, so
        the same floats bit for bit). */
    template <SvfMode M, RateBand R, typename V, typename Pick>
    static V processVoiceLanesAtSlope(SvfVoiceLanes<V>& l, const SvfVoiceCoefficients<V>& q, V u0, Pick pick) noexcept
    {
        for (int i = 0; i + 1 < N; ++i)
            (void)subStep<M, true, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash);
        V one, two;
        subStepBoth<M, R>(l.s1, l.s2, l.t1, l.t2, l.fb, l.fbBefore, l.change, q.a, q.b, q.c, q.k, u0, q.delay, q.squash, one, two);
        return pick(one, two);
    }

    /** Every state float to 0 (coefficients kept). */
    void clear() noexcept { lanes = Lanes{}; }

    /** The band-pass saturator: q(y + 0.25) − q(y − 0.25) with q(z) = z² inside ±1, else 2|z| − 1.
        Unit slope to |y| 0.75, never beyond ±1. */
    template <typename V>
    [[nodiscard]] static V saturate(V y) noexcept
    {
        return q(y + V(0.25f)) - q(y - V(0.25f));
    }

    [[nodiscard]] const SvfCoefficients& getCoefficients() const noexcept { return coefficients; }
    /** The state floats per lane: s1, s2, t1, t2, fb and the two the feedback's timing reads. */
    static constexpr int numFields = 7;
    /** State of lane: {s1, s2, t1, t2, fb, fbBefore, change}[field]. */
    [[nodiscard]] T state(int lane, int field) const noexcept
    {
        const VFloat2* fields[numFields] = {&lanes.s1, &lanes.s2, &lanes.t1, &lanes.t2, &lanes.fb, &lanes.fbBefore, &lanes.change};
        return fields[field]->lane(lane);
    }

private:
    template <SvfMode M, bool Slope24, RateBand R>
    T processLane(int lane, T u0) noexcept
    {
        const T a = coefficients.a, b = coefficients.b, c = coefficients.c, k = coefficients.k;
        VFloat2* fields[numFields] = {&lanes.s1, &lanes.s2, &lanes.t1, &lanes.t2, &lanes.fb, &lanes.fbBefore, &lanes.change};
        T s[numFields];
        for (int f = 0; f < numFields; ++f)
            s[f] = fields[f]->lane(lane);
        T y{};
        for (int i = 0; i < N; ++i)
            y = subStep<M, Slope24, R>(s[0], s[1], s[2], s[3], s[4], s[5], s[6], a, b, c, k, u0, delay.weight, squash);
        for (int f = 0; f < numFields; ++f)
            setLane(*fields[f], lane, s[f]);
        return y;
    }

    static void setLane(VFloat2& v, int lane, float x) noexcept
    {
        alignas(16) float f[4];
        v.v.store_aligned(f);
        f[lane & 3] = x;
        v = VFloat2(VFloat2::Batch::load_aligned(f));
    }

    /** z² inside ±1, else 2|z| − 1, as c × (2m − c) with m = |z| and c = min(m, 1): at m < 1
        that is m × m (2m − m is exact), from 1 on 1 × (2m − 1); the same floats as the select of
        the two, in fewer operations. */
    template <typename V>
    static V q(V z) noexcept
    {
        const V m = vabs(z);
        const V c = vmin(m, V(1.0f));
        return c * ((m + m) - c);
    }

    /** saturate of both lanes, its two halves side by side in the four lanes of one vector
        (q(y + 0.25) in lanes 0-1, q(y − 0.25) in lanes 2-3); lanes 2-3 come back 0. */
    static VFloat2 saturateLanes(VFloat2 y) noexcept
    {
        const __m128 x = _mm_movelh_ps(y.v, y.v);
        const VFloat2 h = q(VFloat2(VFloat2::Batch(_mm_add_ps(x, _mm_setr_ps(0.25f, 0.25f, -0.25f, -0.25f)))));
        return VFloat2(VFloat2::Batch(_mm_sub_ps(h.v, _mm_movehl_ps(h.v, h.v))));
    }

    template <typename V>
    static V saturateAny(V y) noexcept
    {
        if constexpr (std::is_same_v<V, VFloat2>)
            return saturateLanes(y);
        else
            return saturate(y);
    }

    /** The new band-pass state of an integrator value v: its saturated value up to 44.1 kHz;
        above, the share 44100 / fs of the way from v to it, within ±1, which squashes the states
        about as much per second as at 44.1 kHz. Saturated once per sub-step at any rate, they were
        squashed harder the higher the rate (a self-oscillating loop 0.4 dB, a resonant one up to
        0.7 dB quieter at 192 kHz). The bound keeps what the full saturation guarantees: the
        band-pass states never leave ±1, which holds the loop at every cutoff. */
    template <RateBand R, typename V>
    static V squashState(V v, V share) noexcept
    {
        const V once = saturateAny(v);
        if constexpr (R == RateBand::above)
            return vmin(vmax(v + share * (once - v), V(-1.0f)), V(1.0f));
        else
            return once;
    }

    /** One sub-step of one lane (V float) or of both (V VFloat2) on the given state: the output
        of the slope. */
    template <SvfMode M, bool Slope24, RateBand R, typename V>
    static V subStep(V& S1, V& S2, V& T1, V& T2, V& FB, V& FB0, V& E, V a, V b, V c, V k, V u0, V weight, V share) noexcept
    {
        V one, two;
        subStepBoth<M, R>(S1, S2, T1, T2, FB, FB0, E, a, b, c, k, u0, weight, share, one, two);
        return Slope24 ? two : one;
    }

    /** One sub-step: the mode's output of stage 1 (the 12 dB slope) in one, of stage 2 (24 dB)
        in two. */
    template <SvfMode M, RateBand R, typename V>
    [[gnu::always_inline]] static void subStepBoth(V& S1, V& S2, V& T1, V& T2, V& FB, V& FB0, V& E, V a, V b, V c, V k, V u0, V weight, V share,
                                                   V& one, V& two) noexcept
    {
        const V in1 = u0 - S2 + FeedbackDelay::read<R>(FB, FB0, E, weight);
        const V d1 = b * S1 + a * in1;
        const V d2 = a * S1 + c * in1;
        const V bp1 = S1 + d1;
        const V lp1 = S2 + d2;
        const V hp1 = u0 - k * bp1 - lp1; // the held input without the feedback value
        S1 = squashState<R>(V(2.0f) * d1 + S1, share);
        S2 = V(2.0f) * d2 + S2;

        V w;
        if constexpr (M == SvfMode::lowPass)
            w = lp1;
        else if constexpr (M == SvfMode::highPass)
            w = hp1;
        else
            w = bp1;

        const V in2 = w - T2;
        const V e1 = b * T1 + a * in2;
        const V e2 = a * T1 + c * in2;
        const V bp2 = T1 + e1;
        const V lp2 = T2 + e2;
        const V hp2 = w - k * bp2 - lp2;
        T1 = squashState<R>(V(2.0f) * e1 + T1, share);
        T2 = V(2.0f) * e2 + T2;
        // Each band keeps what its read takes.
        if constexpr (R == RateBand::above)
            FB0 = FB;
        if constexpr (R == RateBand::below)
            E = e1;
        FB = bp2;

        if constexpr (M == SvfMode::lowPass)
        {
            one = lp1;
            two = lp2;
        }
        else if constexpr (M == SvfMode::highPass)
        {
            one = hp1;
            two = hp2;
        }
        else
        {
            one = bp1;
            two = bp2;
        }
    }

    SvfCoefficients coefficients;
    FeedbackDelay delay;
    float squash = 1.0f; ///< share of the saturation per sub-step above 44.1 kHz (squashState), 44100 / fs
    Lanes lanes;
};
} // namespace Tolvane::Dsp
