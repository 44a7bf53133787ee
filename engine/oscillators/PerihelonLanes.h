#pragma once

// The lane forms of the Perihelon signal path, for the kernel translation units only: each one
// includes this header once with its own instruction set (PERIHELON_LANES_AVX 0: SSE2, four
// lanes; 1: AVX, eight lanes). Everything defined here has internal linkage, so no function
// compiled for AVX can stand in for the SSE2 one of another translation unit.

#include "engine/oscillators/PerihelonRenderKernels.h"

#include <xsimd/xsimd.hpp>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#ifndef PERIHELON_LANES_AVX
#define PERIHELON_LANES_AVX 0
#endif

// A batch kernel inlines every call it can: the AVX form so it leaves no AVX-compiled copy of a
// shared inline function (a decimator's or a filter's accessor) that the linker could pick for
// the SSE2 form, both forms so the filters' steps (saturation, ladder) take no call per sample.
#define PERIHELON_LANES_KERNEL [[gnu::flatten]]

namespace Znt::Osc::Perihelon
{
/** The shapes of a batch's plan where each oscillator computes one alone: the saw in both, the
    sine in both, or OSC1's sine beside OSC2's saw. */
enum class BatchShapes
{
    any,
    sawsAlone,
    sinesAlone,
    sineWithSaw,
};

/** The routines of a batch of up to eight voices in AVX lanes for its kernel shape and factor,
    the shapes of its plan and whether it takes the four-voice form (up to four voices whose
    oscillators compute one shape alone each; defined in the AVX translation unit; call them only
    where the CPU runs AVX). */
BatchRoutines batchRoutinesAvx(bool highQuality, int oversampling, BatchShapes shapes, bool fourVoices) noexcept;
/** A batch's many-sample render (BatchRoutines::samples). */
using BatchSamples = void (*)(BatchLanes& lanes, int count) noexcept;
/** The four-voice form's many-sample render of OSC1's sine beside OSC2's saw for a kernel shape
    and factor, defined in an AVX translation unit of its own (PerihelonSineSawAvx.cpp: each unit
    compiles beside the other rather than one taking both's time); call it only where the CPU
    runs AVX. */
BatchSamples sineWithSawSamplesAvx(bool highQuality, int oversampling) noexcept;
/** Darnex::VAMoogFilter::softKnee, compiled for the baseline: the AVX translation unit calls it
    (for the rare loud sample) rather than compile the filter's inline functions itself. */
double ladderKnee(double u) noexcept;

namespace
{
#if PERIHELON_LANES_AVX
using LaneArch = xsimd::avx;
#else
using LaneArch = xsimd::sse2;
#endif

using Lanes = xsimd::batch<float, LaneArch>;
using DoubleLanes = xsimd::batch<double, LaneArch>;
/** Voices side by side in one batch of this form. */
inline constexpr int laneCount = static_cast<int>(Lanes::size);
static_assert(laneCount <= batchLanes);

/** a in lane 0, b in lane 1, 0 in the others. */
inline Lanes pairLanes(float a, float b) noexcept
{
#if PERIHELON_LANES_AVX
    return Lanes{a, b, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
#else
    return Lanes{a, b, 0.0f, 0.0f};
#endif
}
/** Alignment of a vector in memory. */
inline constexpr std::size_t laneAlign = sizeof(Lanes);

/** Shape levels of both oscillators for one step, as the kernel takes them. */
struct StepLevels
{
    float square[2];
    float saw[2]; ///< signed
    float triangle[2]; ///< doubled
    float sine[2];
};

/** The two oscillators as vector lanes (OSC1 in lane 0, OSC2 in lane 1, lanes 2 and 3 idle),
    held in locals for a block. Each lane does stepOscillatorWith's arithmetic in its order, and
    a shape one oscillator leaves out keeps that lane's phase and feedback, so the samples are
    the scalar ones. */
struct OscillatorLanes
{
    Lanes sawIncrement, sawFeedback, sawPhase;
    Lanes squareIncrement, squareFeedback, squarePhase;
    Lanes sineIncrement, sinePhase;
    Lanes triangle;

    OscillatorLanes() noexcept = default;
    explicit OscillatorLanes(const RenderState& s) noexcept
    {
        auto pair = [&](float OscState::*field) { return pairLanes(s.osc[0].*field, s.osc[1].*field); };
        sawIncrement = pair(&OscState::sawIncrement);
        sawFeedback = pair(&OscState::sawFeedback);
        sawPhase = pair(&OscState::sawPhase);
        squareIncrement = pair(&OscState::squareIncrement);
        squareFeedback = pair(&OscState::squareFeedback);
        squarePhase = pair(&OscState::squarePhase);
        sineIncrement = pair(&OscState::sineIncrement);
        sinePhase = pair(&OscState::sinePhase);
        triangle = pairLanes(s.triangleState[0], s.triangleState[1]);
    }

    void storeTo(RenderState& s) const noexcept
    {
        auto put = [&](float OscState::*field, Lanes v) {
            alignas(laneAlign) float x[laneCount];
            v.store_aligned(x);
            s.osc[0].*field = x[0];
            s.osc[1].*field = x[1];
        };
        put(&OscState::sawIncrement, sawIncrement);
        put(&OscState::sawFeedback, sawFeedback);
        put(&OscState::sawPhase, sawPhase);
        put(&OscState::squareIncrement, squareIncrement);
        put(&OscState::squareFeedback, squareFeedback);
        put(&OscState::squarePhase, squarePhase);
        put(&OscState::sineIncrement, sineIncrement);
        put(&OscState::sinePhase, sinePhase);
        alignas(laneAlign) float t[laneCount];
        triangle.store_aligned(t);
        s.triangleState[0] = t[0];
        s.triangleState[1] = t[1];
    }
};

/** Shape levels of both oscillators as lanes. */
struct LevelLanes
{
    Lanes square, saw, triangle, sine;

    LevelLanes() noexcept = default;
    explicit LevelLanes(const StepLevels& l) noexcept
        : square(pairLanes(l.square[0], l.square[1])), saw(pairLanes(l.saw[0], l.saw[1])),
          triangle(pairLanes(l.triangle[0], l.triangle[1])), sine(pairLanes(l.sine[0], l.sine[1]))
    {
    }
};

/** Which shapes each lane computes, and whether any lane does. */
struct UseLanes
{
    using Mask = xsimd::batch_bool<float, LaneArch>;
    Mask sine, square, saw;
    bool anySine, anySquare, anySaw;
    /** Both oscillators compute the shape: no lane needs to keep its old state. */
    bool bothSine, bothSquare, bothSaw;

    explicit UseLanes(const ShapeUse (&use)[2]) noexcept
        : sine(mask(use[0].sine, use[1].sine)), square(mask(use[0].square, use[1].square)), saw(mask(use[0].saw, use[1].saw)),
          anySine(use[0].sine || use[1].sine), anySquare(use[0].square || use[1].square), anySaw(use[0].saw || use[1].saw),
          bothSine(use[0].sine && use[1].sine), bothSquare(use[0].square && use[1].square), bothSaw(use[0].saw && use[1].saw)
    {
    }

    static Mask mask(bool first, bool second) noexcept
    {
        return pairLanes(first ? 1.0f : 0.0f, second ? 1.0f : 0.0f) != Lanes(0.0f);
    }
};

/** True when every lane's |x| is at most limit (none above it, none NaN): one compare and one
    test of its lanes (on AVX with no vector of all-ones to build, which xsimd::all's test takes). */
[[gnu::always_inline]] inline bool allWithin(Lanes x, float limit) noexcept
{
#if PERIHELON_LANES_AVX
    const __m256 outside = _mm256_cmp_ps(xsimd::abs(x), _mm256_set1_ps(limit), _CMP_NLE_UQ);
    return _mm256_testz_ps(outside, outside) != 0;
#else
    return _mm_movemask_ps(_mm_cmpnle_ps(xsimd::abs(x), _mm_set1_ps(limit))) == 0;
#endif
}

/** wrapPhase lane by lane: the rare case of a lane far outside [−1, 1] or not finite. */
[[gnu::noinline]] Lanes wrapFarLanes(Lanes x) noexcept
{
    alignas(laneAlign) float v[laneCount];
    x.store_aligned(v);
    for (float& e : v)
        e = wrapPhase(e);
    return Lanes::load_aligned(v);
}

/** wrapPhase in every lane: the same steps of 2, and the scalar form for a lane far outside. */
[[gnu::always_inline]] inline Lanes wrapLanes(Lanes x) noexcept
{
    if (!allWithin(x, 64.0f)) [[unlikely]]
        return wrapFarLanes(x);
    for (auto high = x > Lanes(1.0f); xsimd::any(high); high = x > Lanes(1.0f))
        x = xsimd::select(high, x - Lanes(2.0f), x);
    for (auto low = x < Lanes(-1.0f); xsimd::any(low); low = x < Lanes(-1.0f))
        x = xsimd::select(low, x + Lanes(2.0f), x);
    return x;
}

/** x in the lanes where mask is set, +0 in the others. */
[[gnu::always_inline]] inline Lanes maskedLanes(Lanes x, xsimd::batch_bool<float, LaneArch> mask) noexcept
{
#if PERIHELON_LANES_AVX
    return Lanes(_mm256_and_ps(mask, x));
#else
    return Lanes(_mm_and_ps(mask, x));
#endif
}

/** wrapNearLanes' steps, for lanes known to lie within [−3, 3]. */
[[gnu::always_inline]] inline Lanes wrapStepLanes(Lanes x) noexcept
{
    x = x - maskedLanes(Lanes(2.0f), x > Lanes(1.0f));
    return x - maskedLanes(Lanes(-2.0f), x < Lanes(-1.0f));
}

/** wrapLanes where every lane is within one step of 2 of [−1, 1] (a shaped phase with its
    feedback, nearly always): that step in every lane, the loop only for a lane further out. A
    lane that steps subtracts 2 or −2 (the loop's x + 2, exactly); the others subtract +0, which
    leaves every value as it is (−0 too). Masks rather than selections: GCC splits a selection
    on a compare into a branch per lane. */
[[gnu::always_inline]] inline Lanes wrapNearLanes(Lanes x) noexcept
{
    if (!allWithin(x, 3.0f)) [[unlikely]]
        return wrapLanes(x);
    return wrapStepLanes(x);
}

/** wrapLanes where every lane is already in [−1, 1] on most steps (a phase that moves by its
    increment): one test for those. */
[[gnu::always_inline]] inline Lanes wrapInsideLanes(Lanes x) noexcept
{
    if (allWithin(x, 1.0f)) [[likely]]
        return x;
    return wrapNearLanes(x);
}

/** Shape::apply in every lane, in its order of operations. */
template <class Shape>
inline Lanes shapeLanes(Lanes m) noexcept
{
    if constexpr (std::is_same_v<Shape, HighQualityShape>)
    {
        const Lanes m2 = m * m;
        return ((Lanes(0.5f) * m2 - Lanes(1.5f)) * (m2 * m) + m) * Lanes(shapeScale);
    }
    else
    {
        return (Lanes(1.0f) - m * m) * m * Lanes(shapeScale);
    }
}

/** One step of both oscillators (stepOscillatorWith in lanes): p and q the phase and frequency
    modulation per lane, c the feedback coefficient. Returns the mixed outputs; sine receives
    the sine values (0 where not computed). Where both oscillators compute a shape the idle
    lanes 2 and 3 run along; their levels are 0, so they stay out of every output. */
template <class Shape>
[[gnu::always_inline]] inline Lanes stepOscillatorLanes(OscillatorLanes& o, Lanes& sine, Lanes p, Lanes q, Lanes c, const LevelLanes& l,
                                 const UseLanes& use) noexcept
{
    const Lanes zero(0.0f);
    Lanes out = zero;
    sine = zero;
    if (use.anySine)
    {
        const Lanes phase = wrapLanes(o.sinePhase + q + o.sineIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(p + phase));
        if (use.bothSine)
        {
            o.sinePhase = phase;
            sine = value;
            out = out + l.sine * sine;
        }
        else
        {
            o.sinePhase = xsimd::select(use.sine, phase, o.sinePhase);
            sine = xsimd::select(use.sine, value, zero);
            out = out + xsimd::select(use.sine, l.sine * sine, zero);
        }
    }
    if (use.anySquare)
    {
        const Lanes phase = wrapLanes(o.squarePhase + q + o.squareIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(o.squareFeedback + p + phase));
        const Lanes feedback = (Lanes(1.0f) - c) * o.squareFeedback - c * (value * value);
        const Lanes triangle = (Lanes(1.0f) - o.squareIncrement) * o.triangle + o.squareIncrement * value;
        if (use.bothSquare)
        {
            o.squarePhase = phase;
            o.squareFeedback = feedback;
            o.triangle = triangle;
            out = out + l.square * value;
        }
        else
        {
            o.squarePhase = xsimd::select(use.square, phase, o.squarePhase);
            o.squareFeedback = xsimd::select(use.square, feedback, o.squareFeedback);
            o.triangle = xsimd::select(use.square, triangle, o.triangle);
            out = out + xsimd::select(use.square, l.square * value, zero);
        }
    }
    if (use.anySaw)
    {
        const Lanes phase = wrapLanes(o.sawPhase + q + o.sawIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(p + o.sawFeedback + phase));
        const Lanes feedback = (Lanes(1.0f) - c) * o.sawFeedback + c * value;
        if (use.bothSaw)
        {
            o.sawPhase = phase;
            o.sawFeedback = feedback;
            out = out + l.saw * value;
        }
        else
        {
            o.sawPhase = xsimd::select(use.saw, phase, o.sawPhase);
            o.sawFeedback = xsimd::select(use.saw, feedback, o.sawFeedback);
            out = out + xsimd::select(use.saw, l.saw * value, zero);
        }
    }
    if (use.bothSquare)
        out = out + l.triangle * o.triangle;
    else if (use.anySquare)
        out = out + xsimd::select(use.square, l.triangle * o.triangle, zero);
    return out;
}

/** f(std::integral_constant<int, i>) for i = 0..N-1, written out: the indices are constants, so
    arrays of vectors indexed by them stay in registers. */
template <int N, class F>
[[gnu::always_inline]] inline void unrolled(F&& f) noexcept
{
    [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }(std::make_integer_sequence<int, N>{});
}

/** Factor steps of one oscillator whose lanes all compute the same shapes: stepOscillatorLanes'
    arithmetic, shape by shape, each shape's state read once and written back once. p and q are
    the phase and frequency modulation of each step, c the feedback coefficient; out receives
    each step's output, sine the sine values of the last step (0 where not computed). Plain
    (see BatchKernel::plainSteps: every p and q ±0, no phase −0, the saws' feedback bounded)
    leaves out their additions, which then change no value, and the saw's test of its shaped
    phase's range, which then always passes. */
template <class Shape, int Factor, class Oscillator, class Levels, bool Plain = false>
[[gnu::always_inline]] inline void stepShapes(Oscillator& o, const Levels& l, const ShapeUse& use, const Lanes (&p)[Factor],
                                              const Lanes (&q)[Factor], Lanes c, Lanes (&out)[Factor], Lanes& sine) noexcept
{
    const Lanes zero(0.0f);
    const auto each = [](auto&& f) { unrolled<Factor>(f); };
    each([&](auto step) { out[step] = zero; });
    sine = zero;
    if (use.sine)
    {
        Lanes phase = o.sinePhase;
        const Lanes increment = o.sineIncrement;
        const Lanes level = l.sine;
        each([&](auto step) {
            if constexpr (Plain)
            {
                // the wrapped phase is within [−1, 1] already
                phase = wrapInsideLanes(phase + increment);
                sine = shapeLanes<Shape>(phase);
            }
            else
            {
                phase = wrapInsideLanes(phase + q[step] + increment);
                sine = shapeLanes<Shape>(wrapInsideLanes(p[step] + phase));
            }
            out[step] = out[step] + level * sine;
        });
        o.sinePhase = phase;
    }
    // the saw after the square, the triangle last
    const auto saw = [&] {
        if (!use.saw)
            return;
        Lanes phase = o.sawPhase;
        Lanes feedback = o.sawFeedback;
        const Lanes increment = o.sawIncrement;
        const Lanes level = l.saw;
        each([&](auto step) {
            if constexpr (Plain)
                phase = wrapInsideLanes(phase + increment);
            else
                phase = wrapInsideLanes(phase + q[step] + increment);
            const Lanes value = Plain ? shapeLanes<Shape>(wrapStepLanes(feedback + phase))
                                      : shapeLanes<Shape>(wrapNearLanes(p[step] + feedback + phase));
            feedback = (Lanes(1.0f) - c) * feedback + c * value;
            out[step] = out[step] + level * value;
        });
        o.sawPhase = phase;
        o.sawFeedback = feedback;
    };
    if (!use.square)
    {
        saw();
        return;
    }
    Lanes phase = o.squarePhase;
    Lanes feedback = o.squareFeedback;
    Lanes triangle = o.triangle;
    const Lanes increment = o.squareIncrement;
    const Lanes level = l.square;
    Lanes triangles[Factor];
    each([&](auto step) {
        if constexpr (Plain)
            phase = wrapInsideLanes(phase + increment);
        else
            phase = wrapInsideLanes(phase + q[step] + increment);
        const Lanes value = shapeLanes<Shape>(wrapNearLanes(Plain ? feedback + phase : feedback + p[step] + phase));
        feedback = (Lanes(1.0f) - c) * feedback - c * (value * value);
        triangle = (Lanes(1.0f) - increment) * triangle + increment * value;
        triangles[step] = triangle;
        out[step] = out[step] + level * value;
    });
    o.squarePhase = phase;
    o.squareFeedback = feedback;
    o.triangle = triangle;
    saw();
    const Lanes triangleLevel = l.triangle;
    each([&](auto step) { out[step] = out[step] + triangleLevel * triangles[step]; });
}

/** One decimator stage of both oscillators, OSC1 in lane 0 and OSC2 in lane 1, held in locals for
    a block. Each lane does HalfBandDecimator::process's arithmetic in its order, so the samples
    are the scalar ones. */
struct DecimatorLanes
{
    Lanes r[9]; ///< R1..R9

    DecimatorLanes() noexcept = default;
    DecimatorLanes(const HalfBandDecimator& first, const HalfBandDecimator& second) noexcept
    {
        float a[9];
        float b[9];
        first.saveTo(a);
        second.saveTo(b);
        for (int i = 0; i < 9; ++i)
            r[i] = pairLanes(a[i], b[i]);
    }

    void storeTo(HalfBandDecimator& first, HalfBandDecimator& second) const noexcept
    {
        alignas(laneAlign) float v[9][laneCount];
        for (int i = 0; i < 9; ++i)
            r[i].store_aligned(v[i]);
        float a[9];
        float b[9];
        for (int i = 0; i < 9; ++i)
        {
            a[i] = v[i][0];
            b[i] = v[i][1];
        }
        first.loadFrom(a);
        second.loadFrom(b);
    }

    /** a: the earlier input pair, b: the later one. */
    Lanes process(Lanes a, Lanes b) noexcept
    {
        using D = HalfBandDecimator;
        const Lanes out = r[8] + Lanes(D::c9) * a;
        r[8] = r[7] + Lanes(D::c7) * a;
        r[7] = r[6] + Lanes(D::c5) * a;
        r[6] = r[5] + Lanes(D::c3) * a;
        r[5] = r[4] + Lanes(D::c1) * a;
        r[4] = (r[3] + Lanes(D::c1) * a) + Lanes(D::c0) * b;
        r[3] = r[2] + Lanes(D::c3) * a;
        r[2] = r[1] + Lanes(D::c5) * a;
        r[1] = r[0] + Lanes(D::c7) * a;
        r[0] = Lanes(D::c9) * a;
        return out;
    }
};

/** Both oscillators' outputs of one step as lanes 0 and 1. */
inline Lanes stepLanes(const RenderState& s, int step) noexcept
{
    return pairLanes(s.lastOutput[0][step], s.lastOutput[1][step]);
}

/** The shape levels of a voice whose smoothers all hold their targets. */
inline StepLevels settledLevels(const RenderState& s) noexcept
{
    StepLevels fixed{};
    for (int k = 0; k < 2; ++k)
    {
        fixed.square[k] = s.smoothers[k == 0 ? square1 : square2].target;
        fixed.saw[k] = s.sawSign[k] * s.smoothers[k == 0 ? saw1 : saw2].target;
        fixed.triangle[k] = 2.0f * s.smoothers[k == 0 ? triangle1 : triangle2].target;
        fixed.sine[k] = s.smoothers[k == 0 ? sine1 : sine2].target;
    }
    return fixed;
}

// Voices side by side ------------------------------------------------------------------------------

/** The voices' doubles as two vectors: the first half of the voices, then the second. */
struct WideLanes
{
    DoubleLanes low;
    DoubleLanes high;
};

using DoubleMask = xsimd::batch_bool<double, LaneArch>;

/** xsimd::select in bit operations: GCC splits an AVX selection on a compare into a branch per
    lane. */
[[gnu::always_inline]] inline DoubleLanes selectLanes(DoubleMask mask, DoubleLanes yes, DoubleLanes no) noexcept
{
#if PERIHELON_LANES_AVX
    return DoubleLanes(_mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no)));
#else
    return DoubleLanes(_mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no)));
#endif
}

/** fastTanh's exponent step in each lane: n as a double and 2^n. */
struct TanhExponent
{
    DoubleLanes value;
    DoubleLanes scale;
};

#if PERIHELON_LANES_AVX
/** Each lane's float as a double (exact). */
[[gnu::always_inline]] inline WideLanes widen(Lanes v) noexcept
{
    const __m256 x = v;
    return {DoubleLanes(_mm256_cvtps_pd(_mm256_castps256_ps128(x))), DoubleLanes(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)))};
}

/** Each lane's double rounded to a float, as static_cast<float> rounds it. */
[[gnu::always_inline]] inline Lanes narrow(const WideLanes& w) noexcept
{
    return Lanes(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(w.low)), _mm256_cvtpd_ps(w.high), 1));
}

/** fastTanh's rounded exponent of t, n = trunc(t + 1/2), as a double, and 2^n. */
[[gnu::always_inline]] inline TanhExponent tanhExponentOf(DoubleLanes t) noexcept
{
    // within range t + 0.5 < 58: the truncation to 32 bits is the scalar form's to 64 bits
    const __m128i n = _mm256_cvttpd_epi32(_mm256_add_pd(t, _mm256_set1_pd(0.5)));
    // 2^n (0 <= n <= 58 in range) exactly, as a float from its exponent bits widened: the four
    // lanes' integers stay in one 128-bit vector (AVX has no 256-bit integer shifts). Out of
    // range the scale is anything; those lanes take ±1 or NaN after it.
    const __m128 floatScale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    const __m256d scale = _mm256_cvtps_pd(floatScale);
    // n as a double by rounding towards zero (the same value, t + 1/2 being positive and below
    // 2^31 in range), off the integer path: the series waits on it, not on the scale
    return {DoubleLanes(_mm256_round_pd(_mm256_add_pd(t, _mm256_set1_pd(0.5)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)), DoubleLanes(scale)};
}

/** The 8 x 8 transpose: lane j of out[i] is lane i of in[j]. */
inline void transpose8(const __m256 (&in)[8], __m256 (&out)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(in[0], in[1]), t1 = _mm256_unpackhi_ps(in[0], in[1]);
    const __m256 t2 = _mm256_unpacklo_ps(in[2], in[3]), t3 = _mm256_unpackhi_ps(in[2], in[3]);
    const __m256 t4 = _mm256_unpacklo_ps(in[4], in[5]), t5 = _mm256_unpackhi_ps(in[4], in[5]);
    const __m256 t6 = _mm256_unpacklo_ps(in[6], in[7]), t7 = _mm256_unpackhi_ps(in[6], in[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    out[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    out[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    out[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    out[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    out[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    out[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    out[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    out[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

#else
/** Each lane's float as a double (exact). */
[[gnu::always_inline]] inline WideLanes widen(Lanes v) noexcept
{
    const __m128 x = v;
    return {DoubleLanes(_mm_cvtps_pd(x)), DoubleLanes(_mm_cvtps_pd(_mm_movehl_ps(x, x)))};
}

/** Each lane's double rounded to a float, as static_cast<float> rounds it. */
[[gnu::always_inline]] inline Lanes narrow(const WideLanes& w) noexcept
{
    return Lanes(_mm_movelh_ps(_mm_cvtpd_ps(w.low), _mm_cvtpd_ps(w.high)));
}

/** fastTanh's rounded exponent of t, n = trunc(t + 1/2), as a double, and 2^n. */
[[gnu::always_inline]] inline TanhExponent tanhExponentOf(DoubleLanes t) noexcept
{
    // within range t + 0.5 < 58: the truncation to 32 bits is the scalar form's to 64 bits
    const __m128i n = _mm_cvttpd_epi32(_mm_add_pd(t, _mm_set1_pd(0.5)));
    const __m128i exponent = _mm_add_epi64(_mm_unpacklo_epi32(n, _mm_setzero_si128()), _mm_set1_epi64x(1023));
    return {DoubleLanes(_mm_cvtepi32_pd(n)), DoubleLanes(_mm_castsi128_pd(_mm_slli_epi64(exponent, 52)))};
}

#endif

// Halves of a vector, for the four-voice form (the AVX form compiles it; the SSE2 form's halves
// are two lanes).

/** The lower half of the lanes from a, the upper half from b (two rows' first halves). */
[[gnu::always_inline]] inline Lanes joinRows(const float* a, const float* b) noexcept
{
#if PERIHELON_LANES_AVX
    return Lanes(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(a)), _mm_load_ps(b), 1));
#else
    return Lanes{a[0], a[1], b[0], b[1]};
#endif
}

/** joinRows undone: the lower half to a, the upper half to b. */
[[gnu::always_inline]] inline void splitRows(Lanes x, float* a, float* b) noexcept
{
#if PERIHELON_LANES_AVX
    const __m256 v = x;
    _mm_store_ps(a, _mm256_castps256_ps128(v));
    _mm_store_ps(b, _mm256_extractf128_ps(v, 1));
#else
    alignas(laneAlign) float v[laneCount];
    x.store_aligned(v);
    std::memcpy(a, v, 2 * sizeof(float));
    std::memcpy(b, v + 2, 2 * sizeof(float));
#endif
}

/** The two halves of the lanes swapped. */
[[gnu::always_inline]] inline Lanes swapHalves(Lanes x) noexcept
{
#if PERIHELON_LANES_AVX
    return Lanes(_mm256_permute2f128_ps(x, x, 1));
#else
    return Lanes(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
#endif
}

/** The lower half of the lanes set. */
[[gnu::always_inline]] inline xsimd::batch_bool<float, LaneArch> firstHalf() noexcept
{
#if PERIHELON_LANES_AVX
    return xsimd::batch_bool<float, LaneArch>(_mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, -1, 0, 0, 0, 0)));
#else
    return xsimd::batch_bool<float, LaneArch>(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
#endif
}

/** A vector of doubles rounded to floats in the lower half of the lanes (the upper not used). */
[[gnu::always_inline]] inline Lanes narrowLow(DoubleLanes d) noexcept
{
#if PERIHELON_LANES_AVX
    return Lanes(_mm256_castps128_ps256(_mm256_cvtpd_ps(d)));
#else
    return Lanes(_mm_cvtpd_ps(d));
#endif
}

/** True when every lane of a is below limit (none at or above it, none NaN), as allWithin tests. */
[[gnu::always_inline]] inline bool allBelow(DoubleLanes a, double limit) noexcept
{
#if PERIHELON_LANES_AVX
    const __m256d outside = _mm256_cmp_pd(a, _mm256_set1_pd(limit), _CMP_NLT_UQ);
    return _mm256_testz_pd(outside, outside) != 0;
#else
    return _mm_movemask_pd(_mm_cmpnlt_pd(a, _mm_set1_pd(limit))) == 0;
#endif
}

/** Darnex::fastTanh in each lane with its steps, so each lane gives its value bit for bit. */
[[gnu::always_inline]] inline DoubleLanes fastTanhLanes(DoubleLanes x) noexcept
{
    const DoubleLanes sign(-0.0);
    const DoubleLanes a = xsimd::bitwise_andnot(sign, x); // ~sign & x: |x|
    const DoubleLanes t = a * DoubleLanes(2.8853900817779268);
    const TanhExponent n = tanhExponentOf(t);
    const DoubleLanes y = (t - n.value) * DoubleLanes(0.6931471805599453);
    const DoubleLanes y2 = y * y;
    const DoubleLanes y4 = y2 * y2;
    const DoubleLanes a01 = DoubleLanes(1.0) + y;
    const DoubleLanes a23 = DoubleLanes(1.0 / 2) + y * DoubleLanes(1.0 / 6);
    const DoubleLanes a45 = DoubleLanes(1.0 / 24) + y * DoubleLanes(1.0 / 120);
    const DoubleLanes a67 = DoubleLanes(1.0 / 720) + y * DoubleLanes(1.0 / 5040);
    const DoubleLanes p = (a01 + y2 * a23) + y4 * (a45 + y2 * a67);
    const DoubleLanes r = DoubleLanes(1.0) - DoubleLanes(2.0) / (p * n.scale + DoubleLanes(1.0));
    const DoubleLanes signOfX = sign & x;
    const DoubleLanes inRange = xsimd::bitwise_andnot(sign, r) | signOfX;
    if (allBelow(a, 20.0)) [[likely]]
        return inRange;
    // beyond |x| = 20 the result is ±1; NaN passes through
    const auto inside = a < DoubleLanes(20.0);
    const DoubleLanes outside = selectLanes(xsimd::isnan(x), x, DoubleLanes(1.0) | signOfX);
    return selectLanes(inside, inRange, outside);
}

/** fastTanhLanes of two vectors, their steps side by side (two independent chains in step). */
[[gnu::always_inline]] inline void fastTanhPair(const DoubleLanes (&x)[2], DoubleLanes (&out)[2]) noexcept
{
    const DoubleLanes sign(-0.0);
    const auto each = [](auto&& f) { unrolled<2>(f); };
    DoubleLanes a[2], t[2], y[2], y2[2], y4[2], a01[2], a23[2], a45[2], a67[2], p[2], signOfX[2];
    TanhExponent n[2];
    each([&](auto k) { a[k] = xsimd::bitwise_andnot(sign, x[k]); });
    each([&](auto k) { t[k] = a[k] * DoubleLanes(2.8853900817779268); });
    each([&](auto k) { n[k] = tanhExponentOf(t[k]); });
    each([&](auto k) { y[k] = (t[k] - n[k].value) * DoubleLanes(0.6931471805599453); });
    each([&](auto k) { y2[k] = y[k] * y[k]; });
    each([&](auto k) { a67[k] = DoubleLanes(1.0 / 720) + y[k] * DoubleLanes(1.0 / 5040); });
    each([&](auto k) { a45[k] = DoubleLanes(1.0 / 24) + y[k] * DoubleLanes(1.0 / 120); });
    each([&](auto k) { y4[k] = y2[k] * y2[k]; });
    each([&](auto k) { a23[k] = DoubleLanes(1.0 / 2) + y[k] * DoubleLanes(1.0 / 6); });
    each([&](auto k) { a01[k] = DoubleLanes(1.0) + y[k]; });
    each([&](auto k) { p[k] = (a01[k] + y2[k] * a23[k]) + y4[k] * (a45[k] + y2[k] * a67[k]); });
    each([&](auto k) { out[k] = DoubleLanes(1.0) - DoubleLanes(2.0) / (p[k] * n[k].scale + DoubleLanes(1.0)); });
    each([&](auto k) { signOfX[k] = sign & x[k]; });
    each([&](auto k) { out[k] = xsimd::bitwise_andnot(sign, out[k]) | signOfX[k]; });
    if (allBelow(a[0], 20.0) && allBelow(a[1], 20.0)) [[likely]]
        return;
    const auto inside0 = a[0] < DoubleLanes(20.0);
    const auto inside1 = a[1] < DoubleLanes(20.0);
    // beyond |x| = 20 the result is ±1; NaN passes through
    each([&](auto k) {
        const DoubleLanes outside = selectLanes(xsimd::isnan(x[k]), x[k], DoubleLanes(1.0) | signOfX[k]);
        out[k] = selectLanes(k == 0 ? inside0 : inside1, out[k], outside);
    });
}

/** Darnex::flushTiny in each lane. */
struct FlushTinyLanes
{
    [[gnu::always_inline]] DoubleLanes operator()(DoubleLanes x) const noexcept { return (x + DoubleLanes(1e-18)) - DoubleLanes(1e-18); }
};

/** The state-variable filter's shape in each lane: the fast tanh when it saturates. */
struct SaturationLanes
{
    bool saturating;
    [[gnu::always_inline]] DoubleLanes operator()(DoubleLanes v) const noexcept { return saturating ? fastTanhLanes(v) : v; }
};

/** The rows of the block's mixer levels (MixLevels' fields in order). */
enum MixRow : int
{
    phaseModulationRow,
    frequencyModulationRow,
    osc1OutRow,
    osc2OutRow,
    ringOutRow,
    lowpass1OutRow,
    hipass1OutRow,
    bandpass1OutRow,
    lowpass2OutRow,
    preFilterSine1Row,
    preFilterSine2Row,
    preFilterRingModRow,
    filter2PreMixInRow,
    filter2BandPassInRow,
    filter2NotchInRow,
    preFilterNoiseRow,
};
static_assert(sizeof(MixLevels) == 16 * sizeof(float) && sizeof(OscState) == 8 * sizeof(float));

/** A row of the held lanes, from a vector's first lane on, as a vector: reading it loads the
    row, assigning to it stores the row. */
struct HeldRow
{
    float* row;

    operator Lanes() const noexcept { return Lanes::load_aligned(row); }
    const HeldRow& operator=(Lanes x) const noexcept
    {
        x.store_aligned(row);
        return *this;
    }
};

/** An oscillator's state in the held rows, as stepShapes takes it. */
struct HeldOscillator
{
    HeldRow sawIncrement, sawFeedback, sawPhase, squareIncrement, squareFeedback, squarePhase, sineIncrement, sinePhase;
    HeldRow triangle;

    /** Oscillator k of the voices from lane first on. */
    HeldOscillator(BatchLanes& h, int k, int first) noexcept
        : sawIncrement{h.osc[k][0] + first}, sawFeedback{h.osc[k][1] + first}, sawPhase{h.osc[k][2] + first},
          squareIncrement{h.osc[k][3] + first}, squareFeedback{h.osc[k][4] + first}, squarePhase{h.osc[k][5] + first},
          sineIncrement{h.osc[k][6] + first}, sinePhase{h.osc[k][7] + first}, triangle{h.triangle[k] + first}
    {
    }
};

/** An oscillator's shape levels in the held rows. */
struct HeldLevels
{
    HeldRow square, saw, triangle, sine;

    HeldLevels(BatchLanes& h, int k, int first) noexcept
        : square{h.levels[k][0] + first}, saw{h.levels[k][1] + first}, triangle{h.levels[k][2] + first}, sine{h.levels[k][3] + first}
    {
    }
};

/** The settled voices of a batch in the lanes of one vector, lane 0 at lane first of the held
    rows (a value, not a parameter of the template: the vectors of a batch share one compiled
    kernel): renderSamples<Shape, Factor, true>'s steps in each lane, one output sample at a time.
    The oscillators of all voices run as two vectors (every voice's OSC1, every voice's OSC2),
    the double-precision filter and blocker as two vectors of half as many lanes. The carried
    state stays in the held rows: each sample reads what it uses from there and writes back what
    it changed, so a call of one sample moves no more than that. The block's values are read where
    they are used; with Hoist (many samples) the mixer levels and filter 1's coefficients are read
    once, before the first. */
/** The shapes of an oscillator that computes the saw alone. */
inline constexpr ShapeUse sawAlone{false, false, true};
/** The shapes of an oscillator that computes the sine alone. */
inline constexpr ShapeUse sineAlone{true, false, false};

/** Both oscillators of up to four voices in one vector (the four-voice form): OSC1 of voice v in
    lane v, OSC2 in lane v + 4. */
struct BothOscillators
{
    Lanes sawIncrement, sawFeedback, sawPhase, squareIncrement, squareFeedback, squarePhase, sineIncrement, sinePhase;
    Lanes triangle;
};

/** Both oscillators' shape levels in the four-voice form's lanes. */
struct BothLevels
{
    Lanes square, saw, triangle, sine;
};

/** −0 in every lane: the feedback of a sine's lanes in stepSineWithSaw. */
alignas(32) inline constexpr float negativeZeros[batchLanes] = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};

/** One step of OSC1's sine (the lower half of the lanes) beside OSC2's saw (the upper half) in
    the four-voice form, both through the saw's operations: the saw fields carry OSC1's sine
    phase and increment in the lower half, and its feedback there holds −0, which adds nothing
    (p + −0 is p bit for bit, zeros and NaN too), so the sine's lanes compute wrap(p + phase) as
    stepShapes does for the sine (wrapNearLanes and wrapInsideLanes give the same value in every
    lane). out is each lane's level times its value; sine the lower half's values, +0 above.
    Plain leaves out p, q and the range test as stepShapes does. */
template <class Shape, bool Plain = false>
[[gnu::always_inline]] inline void stepSineWithSaw(BothOscillators& o, const BothLevels& l, Lanes p, Lanes q, Lanes c, Lanes& out,
                                                   Lanes& sine) noexcept
{
    const Lanes phase = wrapInsideLanes(Plain ? o.sawPhase + o.sawIncrement : o.sawPhase + q + o.sawIncrement);
    const Lanes value = Plain ? shapeLanes<Shape>(wrapStepLanes(o.sawFeedback + phase))
                              : shapeLanes<Shape>(wrapNearLanes(p + o.sawFeedback + phase));
    const Lanes feedback = (Lanes(1.0f) - c) * o.sawFeedback + c * value;
    o.sawPhase = phase;
#if PERIHELON_LANES_AVX
    o.sawFeedback = Lanes(_mm256_blend_ps(o.sawFeedback, feedback, 0xf0));
#else
    o.sawFeedback = xsimd::select(firstHalf(), o.sawFeedback, feedback);
#endif
    out = Lanes(0.0f) + l.saw * value;
    sine = maskedLanes(value, firstHalf());
}

/** The four-voice form's flags that hold through a span, as bits (spanOf): a kernel compiled
    for one set (Span, spanKnown among its bits) tests none of them at each sample; spanAny reads
    them from the plan. */
enum SpanFlag : int
{
    spanAny = 0,
    spanKnown = 1,
    spanPlain = 2,          ///< plainSteps
    spanFilter1 = 4,        ///< filter 1 on
    spanFilter2 = 8,        ///< filter 2 on
    spanSaturating = 16,    ///< filter 1 saturates
    spanSaturatesOnce = 32, ///< one saturation step a sample
};

/** Fixed: the shape each oscillator computes alone, known to the compiler (any: read from the
    plan). Span: the four-voice form's flags known to the compiler (spanAny: read once a span).
    With Quad (the AVX form, many samples, at most four voices whose oscillators compute
    one shape alone each), both oscillators of each voice step in one vector, OSC1 in the lower half and OSC2
    in the upper, and the filters and blocker run in one vector of doubles; the carried state
    stays in registers from the first sample to the last (storeHeld puts it back in the rows).
    Each lane still takes its voice's own steps in their order. */
template <class Shape, int Factor, bool Hoist = false, BatchShapes Fixed = BatchShapes::any, bool Quad = false, int Span = spanAny>
class BatchKernel
{
    static_assert(!Quad || (Hoist && laneCount == batchLanes && Fixed != BatchShapes::any));
    static_assert(Quad || Span == spanAny);

public:
    /** The voices held from lane first on (0 or laneCount; the four-voice form 0). */
    BatchKernel(BatchLanes& lanes, int firstLane) noexcept
        : h(lanes), first(firstLane), use{lanes.plan.use[0], lanes.plan.use[1]}, filter1On(lanes.plan.filter1),
          filter2On(lanes.plan.filter2), saturating(lanes.saturating), saturationSteps(lanes.saturationSteps),
          saturatesOnce(lanes.saturationSteps.once()),
          ladderResonant(lanes.plan.filter2 && std::any_of(lanes.ladderCoefficients[1] + firstLane, lanes.ladderCoefficients[1] + firstLane + laneCount,
                                                           [](double k) { return k != 0.0; })),
          voices(std::clamp(lanes.voices - firstLane, 0, laneCount))
    {
        if constexpr (Hoist)
        {
            unrolled<16>([&](auto f) { mixRows[f] = row(h.mix[f]); });
            unrolled<4>([&](auto c) { coefficientRows[c] = wideRow(h.coefficients[c]); });
        }
        if constexpr (Quad)
        {
            plain = spanKnown_ ? (Span & spanPlain) != 0 : plainSteps(lanes);
            loadHeld();
        }
    }

    /** The four-voice form's carried state back to the rows, after its last sample. */
    void storeHeld() noexcept
    {
        if constexpr (Quad)
        {
            auto& o = both;
            if constexpr (Fixed == BatchShapes::sineWithSaw)
            {
                // OSC1's sine phase and OSC2's saw phase and feedback (see loadHeld); nothing
                // else of the oscillators moves
                splitRows(o.sawPhase, h.osc[0][7], h.osc[1][2]);
                alignas(laneAlign) float negativeFeedback[laneCount];
                splitRows(o.sawFeedback, negativeFeedback, h.osc[1][1]);
            }
            else
            {
                Lanes* fields[8] = {&o.sawIncrement, &o.sawFeedback, &o.sawPhase, &o.squareIncrement,
                                    &o.squareFeedback, &o.squarePhase, &o.sineIncrement, &o.sinePhase};
                unrolled<8>([&](auto i) { splitRows(*fields[i], h.osc[0][i], h.osc[1][i]); });
                splitRows(o.triangle, h.triangle[0], h.triangle[1]);
            }
            splitRows(bothSine, h.sineOutput[0], h.sineOutput[1]);
            unrolled<Factor>([&](auto step) { splitRows(bothSteps[step], h.lastOutput[0][step], h.lastOutput[1][step]); });
            unrolled<decimatorStages>([&](auto stage) {
                unrolled<9>([&](auto i) { splitRows(decimators[stage].r[i], h.decimators[0][stage][i], h.decimators[1][stage][i]); });
            });
            if (filter1Runs())
                unrolled<2>([&](auto i) { filter1State[i].store_aligned(h.filter1[i]); });
            if constexpr (holdsFilter2)
                if (filter2Runs())
                    unrolled<6>([&](auto i) { filter2State[i].store_aligned(h.filter2[i]); });
            dcState.store_aligned(h.dcState);
            dcCoefficient.store_aligned(h.dcCoefficient);
            selectLanes(dcGliding, DoubleLanes(1.0), DoubleLanes(0.0)).store_aligned(h.dcGliding);
            h.dcGlides[0] = dcGlides;
        }
    }

    /** Voices in these lanes. */
    [[nodiscard]] int count() const noexcept { return voices; }

    /** The four-voice form's span flags of the batch (spanKnown with the others that hold); a
        flag that changes nothing where another is off is left out (the saturation's with
        filter 1 off, the once-a-sample step's where it does not saturate). */
    static int spanOf(const BatchLanes& h) noexcept
    {
        const bool filter1 = h.plan.filter1;
        const bool saturates = filter1 && h.saturating;
        return spanKnown | (plainSteps(h) ? spanPlain : 0) | (filter1 ? spanFilter1 : 0) | (h.plan.filter2 ? spanFilter2 : 0)
             | (saturates ? spanSaturating : 0) | (saturates && h.saturationSteps.once() ? spanSaturatesOnce : 0);
    }

    /** What a sample's oscillators hand to its filters: the filters' input and the paths the
        output mix adds after them. */
    struct Front
    {
        Lanes mix, ring;
        Lanes sine[2];
    };

    /** The next output sample of every lane. */
    [[gnu::always_inline]] Lanes sample() noexcept { return back(front()); }

    /** The oscillators and decimators of the next sample and the filters' input. The oscillators
        read nothing the filters or the blocker write, so the next sample's front may run before
        this one's back (two independent chains in one loop body). */
    [[gnu::always_inline]] Front front() noexcept
    {
        const Lanes zero(0.0f);
        Front f;
        Lanes x1;
        Lanes x2;
        if constexpr (Quad)
        {
            stepBoth(x1, f.sine[0]);
            // OSC2's lanes lowered to its voices' lanes
            x2 = swapHalves(x1);
            f.sine[1] = swapHalves(f.sine[0]);
        }
        else
        {
            Lanes last[2][Factor];
            stepOscillators(last, f.sine);
            if constexpr (Factor == 1)
            {
                x1 = last[0][0];
                x2 = last[1][0];
            }
            else
            {
                x1 = decimate(0, last[0]);
                x2 = decimate(1, last[1]);
            }
        }

        f.ring = x1 * x2;
        // the batch draws no noise: its level (finite, not negative) times 0 is +0
        f.mix = zero + levels(ringOutRow) * f.ring + levels(osc2OutRow) * x2 + levels(osc1OutRow) * x1;
        return f;
    }

    /** Filter 1, filter 2, the output mix and the blocker of a sample whose front is f.
        storesOutputs: filter 1's outputs go to their rows, which are read only after the span
        (when the batch breaks up or is carried), so only its last sample needs to store them. */
    [[gnu::always_inline]] Lanes back(const Front& f, bool storesOutputs = true) noexcept
    {
        const Lanes zero(0.0f);
        const Lanes mix = f.mix;
        Lanes hl = zero;
        Lanes bp = zero;
        if (filter1Runs())
            filter1(mix, hl, bp, storesOutputs);

        Lanes lp = zero;
        if (filter2Runs())
            lp = filter2(levels(filter2PreMixInRow) * mix + levels(filter2NotchInRow) * hl + levels(filter2BandPassInRow) * bp);

        // hl + each path at its level, in this order. A path the plan leaves out is 0, which its
        // level makes +0; of a run of such terms one + 0 is added (x + 0 + 0 is x + 0).
        Lanes mixed = hl;
        bool zeroPending = false;
        const auto add = [&](bool off, MixRow row, Lanes x) {
            if (off)
            {
                zeroPending = true;
                return;
            }
            if (zeroPending)
                mixed = mixed + zero;
            zeroPending = false;
            mixed = mixed + levels(row) * x;
        };
        add(!filter1Runs(), bandpass1OutRow, bp);
        add(!filter2Runs(), lowpass2OutRow, lp);
        add(!shapeUse(0).sine, preFilterSine1Row, f.sine[0]);
        add(!shapeUse(1).sine, preFilterSine2Row, f.sine[1]);
        add(false, preFilterRingModRow, f.ring);
        return dcBlock(mixed);
    }

private:
    /** The shapes oscillator k computes where the plan fixes them. */
    static const ShapeUse& fixedShapeUse(int k) noexcept
    {
        static_assert(Fixed != BatchShapes::any);
        if constexpr (Fixed == BatchShapes::sawsAlone)
            return sawAlone;
        else if constexpr (Fixed == BatchShapes::sinesAlone)
            return sineAlone;
        else
            return k == 0 ? sineAlone : sawAlone;
    }

    /** The shapes oscillator k computes: known to the compiler where the plan is fixed. */
    const ShapeUse& shapeUse(int k) const noexcept
    {
        if constexpr (Fixed == BatchShapes::sawsAlone)
            return sawAlone;
        else if constexpr (Fixed == BatchShapes::sinesAlone)
            return sineAlone;
        else if constexpr (Fixed == BatchShapes::sineWithSaw)
            return k == 0 ? sineAlone : sawAlone;
        else
            return use[k];
    }
    // The span's flags: constants where Span knows them.
    static constexpr bool spanKnown_ = (Span & spanKnown) != 0;
    bool filter1Runs() const noexcept { return spanKnown_ ? (Span & spanFilter1) != 0 : filter1On; }
    bool filter2Runs() const noexcept { return spanKnown_ ? (Span & spanFilter2) != 0 : filter2On; }
    bool saturates() const noexcept { return spanKnown_ ? (Span & spanSaturating) != 0 : saturating; }
    bool saturatesOnceASample() const noexcept { return spanKnown_ ? (Span & spanSaturatesOnce) != 0 : saturatesOnce; }
    bool plainRuns() const noexcept { return spanKnown_ ? (Span & spanPlain) != 0 : plain; }
    Lanes row(const float* r) const noexcept { return Lanes::load_aligned(r + first); }
    void put(float* r, Lanes x) const noexcept { x.store_aligned(r + first); }
    WideLanes wideRow(const double* r) const noexcept
    {
        return {DoubleLanes::load_aligned(r + first), DoubleLanes::load_aligned(r + first + DoubleLanes::size)};
    }
    void putWide(double* r, const WideLanes& x) const noexcept
    {
        x.low.store_aligned(r + first);
        x.high.store_aligned(r + first + DoubleLanes::size);
    }
    Lanes levels(MixRow f) const noexcept
    {
        if constexpr (Hoist)
            return mixRows[f];
        else
            return row(h.mix[f]);
    }
    WideLanes coefficient(int c) const noexcept
    {
        if constexpr (Hoist)
            return coefficientRows[c];
        else
            return wideRow(h.coefficients[c]);
    }

    /** Factor steps of both oscillators: each one's outputs per step, and the sine values of
        the last. OSC2 runs first (it takes no modulation), then OSC1 with OSC2's previous step:
        each lane computes what stepOscillatorLanes does, step by step. */
    [[gnu::always_inline]] void stepOscillators(Lanes (&last)[2][Factor], Lanes (&sine)[2]) noexcept
    {
        const Lanes zero(0.0f);
        const Lanes feedback = row(h.feedback);
        Lanes p[Factor];
        Lanes q[Factor];
        unrolled<Factor>([&](auto step) { p[step] = q[step] = zero; });
        HeldOscillator osc2(h, 1, first);
        stepShapes<Shape, Factor>(osc2, HeldLevels(h, 1, first), shapeUse(1), p, q, feedback, last[1], sine[1]);
        const Lanes phaseModulation = levels(phaseModulationRow);
        const Lanes frequencyModulation = levels(frequencyModulationRow);
        unrolled<Factor>([&](auto step) {
            Lanes previousOsc2;
            if constexpr (step == 0)
                previousOsc2 = row(h.lastOutput[1][Factor - 1]);
            else
                previousOsc2 = last[1][step - 1];
            p[step] = phaseModulation * previousOsc2;
            q[step] = frequencyModulation * previousOsc2;
        });
        HeldOscillator osc1(h, 0, first);
        stepShapes<Shape, Factor>(osc1, HeldLevels(h, 0, first), shapeUse(0), p, q, feedback, last[0], sine[0]);
        unrolled<2>([&](auto k) {
            put(h.sineOutput[k], sine[k]);
            unrolled<Factor>([&](auto step) { put(h.lastOutput[k][step], last[k][step]); });
        });
    }

    /** The decimator stages of oscillator k over its steps' outputs. */
    [[gnu::always_inline]] Lanes decimate(int k, const Lanes (&steps)[Factor]) noexcept
    {
        auto& rows = h.decimators[k];
        DecimatorLanes one;
        unrolled<9>([&](auto i) { one.r[i] = row(rows[0][i]); });
        Lanes y = one.process(steps[0], steps[1]);
        if constexpr (Factor == 4)
        {
            const Lanes b = one.process(steps[2], steps[3]);
            DecimatorLanes second;
            unrolled<9>([&](auto i) { second.r[i] = row(rows[1][i]); });
            y = second.process(y, b);
            unrolled<9>([&](auto i) { put(rows[1][i], second.r[i]); });
        }
        unrolled<9>([&](auto i) { put(rows[0][i], one.r[i]); });
        return y;
    }

    /** The four-voice form's carried state from the rows. */
    void loadHeld() noexcept
    {
        auto& o = both;
        Lanes* fields[8] = {&o.sawIncrement, &o.sawFeedback, &o.sawPhase, &o.squareIncrement,
                            &o.squareFeedback, &o.squarePhase, &o.sineIncrement, &o.sinePhase};
        unrolled<8>([&](auto i) { *fields[i] = joinRows(h.osc[0][i], h.osc[1][i]); });
        o.triangle = joinRows(h.triangle[0], h.triangle[1]);
        bothLevels = {joinRows(h.levels[0][0], h.levels[1][0]), joinRows(h.levels[0][1], h.levels[1][1]),
                      joinRows(h.levels[0][2], h.levels[1][2]), joinRows(h.levels[0][3], h.levels[1][3])};
        if constexpr (Fixed == BatchShapes::sineWithSaw)
        {
            // stepSineWithSaw's fields: OSC1's sine phase, increment and level beside OSC2's saw
            // ones in the saw's, −0 for OSC1's feedback
            o.sawPhase = joinRows(h.osc[0][7], h.osc[1][2]);
            o.sawIncrement = joinRows(h.osc[0][6], h.osc[1][0]);
            o.sawFeedback = joinRows(negativeZeros, h.osc[1][1]);
            bothLevels.saw = joinRows(h.levels[0][3], h.levels[1][1]);
        }
        bothFeedback = joinRows(h.feedback, h.feedback);
        bothSine = joinRows(h.sineOutput[0], h.sineOutput[1]);
        unrolled<Factor>([&](auto step) { bothSteps[step] = joinRows(h.lastOutput[0][step], h.lastOutput[1][step]); });
        unrolled<decimatorStages>([&](auto stage) {
            unrolled<9>([&](auto i) { decimators[stage].r[i] = joinRows(h.decimators[0][stage][i], h.decimators[1][stage][i]); });
        });
        unrolled<2>([&](auto i) { filter1State[i] = DoubleLanes::load_aligned(h.filter1[i]); });
        if constexpr (holdsFilter2)
            if (filter2Runs())
            {
                unrolled<6>([&](auto i) { filter2State[i] = DoubleLanes::load_aligned(h.filter2[i]); });
                unrolled<9>([&](auto i) { ladderHeld[i] = DoubleLanes::load_aligned(h.ladderCoefficients[i]); });
            }
        dcState = DoubleLanes::load_aligned(h.dcState);
        dcCoefficient = DoubleLanes::load_aligned(h.dcCoefficient);
        dcTarget = DoubleLanes::load_aligned(h.coefficients[4]);
        dcRate = DoubleLanes::load_aligned(h.coefficients[5]);
        dcGliding = DoubleLanes::load_aligned(h.dcGliding) != DoubleLanes(0.0);
        dcGlides = h.dcGlides[0];
    }

    /** Factor steps of both oscillators in one vector, then their decimators: x the outputs (OSC1
        in lanes 0-3, OSC2 in 4-7), sine the sine values of the last step. OSC1 takes OSC2's
        previous step as stepOscillators gives it; OSC2 takes no modulation (+0, as there). */
    [[gnu::always_inline]] void stepBoth(Lanes& x, Lanes& sine) noexcept
    {
        if (plainRuns())
            stepBothWith<true>(sine);
        else
            stepBothWith<false>(sine);
        bothSine = sine;
        if constexpr (Factor == 1)
            x = bothSteps[0];
        else
        {
            x = decimators[0].process(bothSteps[0], bothSteps[1]);
            if constexpr (Factor == 4)
                x = decimators[1].process(x, decimators[0].process(bothSteps[2], bothSteps[3]));
        }
    }

    /** stepBoth's oscillator steps; Plain as plain allows (see plainSteps). */
    template <bool Plain>
    [[gnu::always_inline]] void stepBothWith(Lanes& sine) noexcept
    {
        const auto osc1 = firstHalf();
        unrolled<Factor>([&](auto step) {
            Lanes p[1] = {Lanes(0.0f)};
            Lanes q[1] = {Lanes(0.0f)};
            if constexpr (!Plain)
            {
                Lanes previous;
                if constexpr (step == 0)
                    previous = bothSteps[Factor - 1];
                else
                    previous = bothSteps[step - 1];
                const Lanes previousOsc2 = swapHalves(previous);
                p[0] = maskedLanes(levels(phaseModulationRow) * previousOsc2, osc1);
                q[0] = maskedLanes(levels(frequencyModulationRow) * previousOsc2, osc1);
            }
            Lanes out[1];
            if constexpr (Fixed == BatchShapes::sineWithSaw)
                stepSineWithSaw<Shape, Plain>(both, bothLevels, p[0], q[0], bothFeedback, out[0], sine);
            else
                stepShapes<Shape, 1, BothOscillators, BothLevels, Plain>(both, bothLevels, shapeUse(0), p, q, bothFeedback, out, sine);
            bothSteps[step] = out[0];
        });
    }

    /** Whether the four-voice form's span may take the plain steps, which give the same bits:
        - p and q are ±0 in every lane when both modulation levels are ±0 (the outputs they scale
          are finite), and x ± 0 is x unless x is −0. A sum is −0 only of two −0 and a wrap's step
          of 2 gives +0, so a phase that is not −0 never becomes −0; where none is, phase + q is
          the phase and p + feedback + phase is feedback + phase.
        - A saw's feedback moves to (1 − c) × itself + c × a shaped value (|value| <= 1 for
          either shape), so from |feedback| <= 1.5 with c in [2^−16, 1] it stays within 1.5 (the
          roundings take less than c × 0.49 from the margin; with c = 0 it stays as it is), and
          feedback + phase, with the phase in [−1, 1], within [−3, 3]: wrapNearLanes' test of
          that always passes. */
    static bool plainSteps(const BatchLanes& h) noexcept
    {
#if PERIHELON_LANES_AVX
        const __m256 zero = _mm256_setzero_ps();
        const __m256 modulation = _mm256_or_ps(_mm256_cmp_ps(_mm256_load_ps(h.mix[phaseModulationRow]), zero, _CMP_NEQ_UQ),
                                               _mm256_cmp_ps(_mm256_load_ps(h.mix[frequencyModulationRow]), zero, _CMP_NEQ_UQ));
        // the phase of each oscillator's one shape (OscState's field 2: the saw's, 7: the sine's);
        // a lane's sign bit is set in (x == 0) & x where x is −0
        const __m256 phase1 = _mm256_load_ps(h.osc[0][fixedShapeUse(0).sine ? 7 : 2]);
        const __m256 phase2 = _mm256_load_ps(h.osc[1][fixedShapeUse(1).sine ? 7 : 2]);
        const __m256 negativeZeros = _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(phase1, zero, _CMP_EQ_OQ), phase1),
                                                  _mm256_and_ps(_mm256_cmp_ps(phase2, zero, _CMP_EQ_OQ), phase2));
        // the saws' feedback rows (OscState's field 1) and c, which may also be 0 (the lanes past
        // the voices): the feedback then stays as it is
        const __m256 limit = _mm256_set1_ps(1.5f);
        __m256 far = zero;
        for (int k = 0; k < 2; ++k)
            if (fixedShapeUse(k).saw)
                far = _mm256_or_ps(far, _mm256_cmp_ps(xsimd::abs(Lanes::load_aligned(h.osc[k][1])), limit, _CMP_NLE_UQ));
        const __m256 c = _mm256_load_ps(h.feedback);
        const __m256 outside = _mm256_and_ps(_mm256_cmp_ps(c, zero, _CMP_NEQ_UQ),
                                             _mm256_or_ps(_mm256_cmp_ps(c, _mm256_set1_ps(0x1p-16f), _CMP_NGE_UQ),
                                                          _mm256_cmp_ps(c, _mm256_set1_ps(1.0f), _CMP_NLE_UQ)));
        const __m256 notPlain = _mm256_or_ps(modulation, _mm256_or_ps(far, outside));
        return _mm256_movemask_ps(notPlain) == 0 && _mm256_testz_ps(negativeZeros, negativeZeros) != 0;
#else
        static_cast<void>(h);
        return false;
#endif
    }

    /** Filter 1 (coefficients set by planBlock) over mix: the low- and high-pass mixed to hl, the
        band-pass to bp. */
    [[gnu::always_inline]] void filter1(Lanes mix, Lanes& hl, Lanes& bp, bool storesOutputs) noexcept
    {
        if constexpr (Quad)
        {
            // The states in registers; the outputs, which no later sample reads, go to the rows
            // at once rather than hold registers through the span.
            DoubleLanes* f = filter1State;
            DoubleLanes outputs[4];
            filter1Half(widen(mix).low, coefficientRows[0].low, coefficientRows[1].low, coefficientRows[2].low,
                        coefficientRows[3].low, f[0], f[1], outputs[0], outputs[1], outputs[2], outputs[3]);
            if (storesOutputs)
                unrolled<4>([&](auto i) { outputs[i].store_aligned(h.filter1[2 + i]); });
            hl = levels(lowpass1OutRow) * narrowLow(outputs[3]) + levels(hipass1OutRow) * narrowLow(outputs[0]);
            bp = narrowLow(outputs[1]);
            return;
        }
        const WideLanes in = widen(mix);
        const WideLanes g = coefficient(0);
        const WideLanes rho = coefficient(1);
        const WideLanes alpha0 = coefficient(2);
        const WideLanes sigma = coefficient(3);
        WideLanes s1 = wideRow(h.filter1[0]);
        WideLanes s2 = wideRow(h.filter1[1]);
        WideLanes lastHp;
        WideLanes lastBp;
        WideLanes lastLp;
        WideLanes lastMatched;
        if (saturating)
            filter1Saturating(in, g, rho, alpha0, sigma, s1, s2, lastHp, lastBp, lastLp, lastMatched);
        else
        {
            filter1Half(in.low, g.low, rho.low, alpha0.low, sigma.low, s1.low, s2.low, lastHp.low, lastBp.low, lastLp.low, lastMatched.low);
            filter1Half(in.high, g.high, rho.high, alpha0.high, sigma.high, s1.high, s2.high, lastHp.high, lastBp.high, lastLp.high,
                        lastMatched.high);
        }
        putWide(h.filter1[0], s1);
        putWide(h.filter1[1], s2);
        putWide(h.filter1[2], lastHp);
        putWide(h.filter1[3], lastBp);
        putWide(h.filter1[4], lastLp);
        putWide(h.filter1[5], lastMatched);
        hl = levels(lowpass1OutRow) * narrow(lastMatched) + levels(hipass1OutRow) * narrow(lastHp);
        bp = narrow(lastBp);
    }

    /** filter1Half's saturating step in both halves of the lanes, their steps side by side: the
        halves' chains are independent, and in step neither waits behind the other's. */
    [[gnu::always_inline]] void filter1Saturating(const WideLanes& x, const WideLanes& g, const WideLanes& rho, const WideLanes& alpha0,
                                                  const WideLanes& sigma, WideLanes& s1, WideLanes& s2, WideLanes& hp, WideLanes& band,
                                                  WideLanes& low, WideLanes& matched) const noexcept
    {
        const auto half = [](auto& w, auto k) -> auto& { return k == 0 ? w.low : w.high; };
        const auto each = [](auto&& f) { unrolled<2>(f); };
        const SaturationLanes shape{true};
        DoubleLanes matchedTerm[2], a[2], v[2], b[2], u[2], saturated[2];
        each([&](auto k) { matchedTerm[k] = half(sigma, k) * half(s1, k); });
        // Darnex::saturatingSvfStep's operations in its order, as filter1Half writes them
        each([&](auto k) { half(hp, k) = (DoubleLanes(0.5) * half(x, k) - half(rho, k) * half(s1, k) - half(s2, k)) * half(alpha0, k); });
        each([&](auto k) { a[k] = half(g, k) * half(hp, k); });
        each([&](auto k) { v[k] = half(s1, k) + a[k]; });
        fastTanhPair(v, saturated);
        each([&](auto k) { half(band, k) = saturated[k]; });
        each([&](auto k) { b[k] = half(g, k) * half(band, k); });
        each([&](auto k) { u[k] = half(s2, k) + b[k]; });
        fastTanhPair(u, saturated);
        each([&](auto k) { half(low, k) = saturated[k]; });
        each([&](auto k) {
            half(s1, k) = FlushTinyLanes{}((saturatesOnce ? half(band, k) : saturationSteps.apply(v[k], half(band, k), shape)) + a[k]);
        });
        each([&](auto k) {
            half(s2, k) = FlushTinyLanes{}((saturatesOnce ? half(low, k) : saturationSteps.apply(u[k], half(low, k), shape)) + b[k]);
        });
        each([&](auto k) { half(matched, k) = matchedTerm[k] + half(low, k); });
    }

    /** Filter 1 in half of the lanes: x its input, the coefficients, its states (updated) and
        outputs. */
    [[gnu::always_inline]] void filter1Half(DoubleLanes x, DoubleLanes g, DoubleLanes rho, DoubleLanes alpha0, DoubleLanes sigma,
                                            DoubleLanes& s1, DoubleLanes& s2, DoubleLanes& hp, DoubleLanes& band, DoubleLanes& low,
                                            DoubleLanes& matched) const noexcept
    {
        const SaturationLanes shape{saturates()};
        const DoubleLanes matchedTerm = sigma * s1;
        if (saturates())
        {
            // the filter's own saturating step: the stored states take the saturation as often
            // per second as at 44100 Hz
            // Darnex::saturatingSvfStep's operations in its order, written out: through the
            // template this kernel's registers spill (20 more instructions a sample at eight voices)
            hp = (DoubleLanes(0.5) * x - rho * s1 - s2) * alpha0;
            const DoubleLanes a = g * hp;
            const DoubleLanes v = s1 + a;
            band = shape(v);
            const DoubleLanes b = g * band;
            const DoubleLanes u = s2 + b;
            low = shape(u);
            // at 44100 Hz the stored state is the saturated value itself
            s1 = FlushTinyLanes{}((saturatesOnceASample() ? band : saturationSteps.apply(v, band, shape)) + a);
            s2 = FlushTinyLanes{}((saturatesOnceASample() ? low : saturationSteps.apply(u, low, shape)) + b);
        }
        else
        {
            const auto o = Olvex::J5M::Zdf::stateVariable(DoubleLanes(0.5) * x, g, rho, alpha0, s1, s2, shape, FlushTinyLanes{});
            hp = o.highpass;
            band = o.bandpass;
            low = o.lowpass;
        }
        matched = matchedTerm + low;
    }

    /** Filter 2 (coefficients set by planBlock) over x: its matched two-pole low-pass, each lane
        with the steps of Darnex::VAMoogFilter::processMatchedLowpass2. */
    [[gnu::always_inline]] Lanes filter2(Lanes x) noexcept
    {
        if constexpr (Quad)
        {
            DoubleLanes out;
            filter2Half<0>(widen(x).low, out);
            return narrowLow(out);
        }
        const WideLanes in = widen(x);
        WideLanes out;
        filter2Half<0>(in.low, out.low);
        filter2Half<static_cast<int>(DoubleLanes::size)>(in.high, out.high);
        return narrow(out);
    }

    /** Filter 2 in the half of the lanes from Offset: x its input, its matched low-pass out. */
    template <int Offset>
    [[gnu::always_inline]] void filter2Half(DoubleLanes x, DoubleLanes& out) noexcept
    {
        const auto c = [this](int i) {
            if constexpr (holdsFilter2)
                return ladderHeld[i];
            else
                return DoubleLanes::load_aligned(h.ladderCoefficients[i] + first + Offset);
        };
        DoubleLanes z[6];
        if constexpr (holdsFilter2)
            std::copy(filter2State, filter2State + 6, z);
        else
            for (int i = 0; i < 6; ++i)
                z[i] = DoubleLanes::load_aligned(h.filter2[i] + first + Offset);
        const DoubleLanes beta[4] = {c(5), c(6), c(7), c(8)};
        const auto knee = [](DoubleLanes u) noexcept {
            const DoubleLanes limit(Darnex::VAMoogFilter::inputKnee);
            if (xsimd::any((u > limit) || (u < -limit)))
            {
                alignas(laneAlign) double v[DoubleLanes::size];
                u.store_aligned(v);
                for (double& e : v)
                    e = ladderKnee(e);
                u = DoubleLanes::load_aligned(v);
            }
            return u;
        };
        const auto tanh = [resonant = ladderResonant](DoubleLanes e) noexcept {
            return resonant ? fastTanhLanes(e) : selectLanes(xsimd::isnan(e), e, e & DoubleLanes(-0.0));
        };
        const DoubleLanes m = Darnex::VAMoogFilter::matchedLowpass2Step(x, z, beta, c(0), c(1), c(2), c(3), c(4), tanh, knee, FlushTinyLanes{});
        if constexpr (holdsFilter2)
            std::copy(z, z + 6, filter2State);
        else
            for (int i = 0; i < 6; ++i)
                z[i].store_aligned(h.filter2[i] + first + Offset);
        out = m;
    }

    /** The output blocker: its high-pass of x, its cutoff gliding on where it glides. */
    [[gnu::always_inline]] Lanes dcBlock(Lanes x) noexcept
    {
        if constexpr (Quad)
        {
            const DoubleLanes y = Olvex::J5M::Zdf::onePole(widen(x).low, dcCoefficient, dcState, FlushTinyLanes{}).highpass;
            if (dcGlides)
            {
                // glide's step in the one vector
                const DoubleLanes moved = DcBlocker::glideStep(dcCoefficient, dcTarget, dcRate);
                const DoubleMask arrived = DcBlocker::arrived(moved, dcTarget);
                dcCoefficient = selectLanes(dcGliding, selectLanes(arrived, dcTarget, moved), dcCoefficient);
                dcGliding = dcGliding && !arrived;
                dcGlides = xsimd::any(dcGliding);
            }
            return narrowLow(y);
        }
        const WideLanes in = widen(x);
        WideLanes state = wideRow(h.dcState);
        const WideLanes coefficient = wideRow(h.dcCoefficient);
        WideLanes y;
        y.low = Olvex::J5M::Zdf::onePole(in.low, coefficient.low, state.low, FlushTinyLanes{}).highpass;
        y.high = Olvex::J5M::Zdf::onePole(in.high, coefficient.high, state.high, FlushTinyLanes{}).highpass;
        putWide(h.dcState, state);
        if (h.dcGlides[first / laneCount])
            glide(coefficient);
        return narrow(y);
    }

    /** One step of the blockers' cutoff glides, from coefficient. */
    [[gnu::always_inline]] void glide(WideLanes coefficient) noexcept
    {
        const WideLanes target = wideRow(h.coefficients[4]);
        const WideLanes rate = wideRow(h.coefficients[5]);
        const WideLanes glidingAsLanes = wideRow(h.dcGliding);
        DoubleLanes* c[2] = {&coefficient.low, &coefficient.high};
        const DoubleLanes targets[2] = {target.low, target.high};
        const DoubleLanes rates[2] = {rate.low, rate.high};
        DoubleMask gliding[2] = {glidingAsLanes.low != DoubleLanes(0.0), glidingAsLanes.high != DoubleLanes(0.0)};
        unrolled<2>([&](auto half) {
            const DoubleLanes moved = DcBlocker::glideStep(*c[half], targets[half], rates[half]);
            const DoubleMask arrived = DcBlocker::arrived(moved, targets[half]);
            const DoubleLanes next = selectLanes(arrived, targets[half], moved);
            *c[half] = selectLanes(gliding[half], next, *c[half]);
            gliding[half] = gliding[half] && !arrived;
        });
        putWide(h.dcCoefficient, coefficient);
        putWide(h.dcGliding, WideLanes{selectLanes(gliding[0], DoubleLanes(1.0), DoubleLanes(0.0)),
                                       selectLanes(gliding[1], DoubleLanes(1.0), DoubleLanes(0.0))});
        h.dcGlides[first / laneCount] = xsimd::any(gliding[0] || gliding[1]);
    }

    BatchLanes& h;
    const int first;
    const ShapeUse use[2];
    // The plan's and the filter's flags, copied: the kernel's vector stores may alias any
    // field of h, so flags read from there would be loaded again at every sample.
    const bool filter1On;
    const bool filter2On;
    const bool saturating;
    const Darnex::SaturationSteps<double> saturationSteps;
    /** One saturation step per sample (44100 Hz): SaturationSteps::apply gives the saturated value. */
    const bool saturatesOnce;
    /** Some lane's filter 2 feeds back (K not 0): else its feedback term K × tanh(e) is a zero
        with the sign of e, or NaN with e NaN, whatever the tanh's value (as the voice's own
        render forms it). */
    const bool ladderResonant;
    const int voices;
    /** The four-voice form's span takes the plain steps (plainSteps). */
    bool plain = false;
    Lanes mixRows[Hoist ? 16 : 1];
    WideLanes coefficientRows[Hoist ? 4 : 1];
    // the four-voice form's carried state
    static constexpr int decimatorStages = Factor == 4 ? 2 : Factor == 2 ? 1 : 0;
    BothOscillators both;
    BothLevels bothLevels;
    Lanes bothFeedback;
    Lanes bothSine;
    Lanes bothSteps[Quad ? Factor : 1];
    DecimatorLanes decimators[Quad ? 2 : 1];
    DoubleLanes filter1State[Quad ? 2 : 1];
    /** The four-voice form of OSC1's sine beside OSC2's saw (whose presets run filter 2) holds
        filter 2's states and coefficients through the span; the other plans' loops read and
        store its rows, where the held values would take registers from the rest (saw-lead, filter
        2 off: 17 instructions a sample more). */
    static constexpr bool holdsFilter2 = Quad && Fixed == BatchShapes::sineWithSaw;
    DoubleLanes filter2State[holdsFilter2 ? 6 : 1];
    DoubleLanes ladderHeld[holdsFilter2 ? 9 : 1];
    DoubleLanes dcState;
    DoubleLanes dcCoefficient;
    DoubleLanes dcTarget;
    DoubleLanes dcRate;
    DoubleMask dcGliding;
    bool dcGlides = false;
};

/** Each lane's sample to the first frame of its voice's output (outputs[v]). */
[[gnu::always_inline]] inline void storeFrame(Lanes x, float* const* outputs) noexcept
{
#if PERIHELON_LANES_AVX
    const __m256 v = x;
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    const auto lane = [](float* p, __m128 q, auto index) {
        const int bits = _mm_extract_ps(q, decltype(index)::value);
        std::memcpy(p, &bits, sizeof(bits));
    };
    _mm_store_ss(outputs[0], low);
    lane(outputs[1], low, std::integral_constant<int, 1>{});
    lane(outputs[2], low, std::integral_constant<int, 2>{});
    lane(outputs[3], low, std::integral_constant<int, 3>{});
    _mm_store_ss(outputs[4], high);
    lane(outputs[5], high, std::integral_constant<int, 1>{});
    lane(outputs[6], high, std::integral_constant<int, 2>{});
    lane(outputs[7], high, std::integral_constant<int, 3>{});
#else
    const __m128 v = x;
    _mm_store_ss(outputs[0], v);
    _mm_store_ss(outputs[1], _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(outputs[2], _mm_movehl_ps(v, v));
    _mm_store_ss(outputs[3], _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
#endif
}

inline constexpr int batchChunk = 64;

/** frames samples of the first n lanes (chunk[i] the lanes of frame i) to their voices'
    outputs from frame at: whole vectors of frames transposed, the rest one by one. */
inline void storeChunk(const float (&chunk)[batchChunk][laneCount], int frames, float* const* outputs, int n, int at) noexcept
{
    int i = 0;
#if PERIHELON_LANES_AVX
    for (; i + 8 <= frames; i += 8)
    {
        __m256 in[8];
        __m256 t[8];
        for (int f = 0; f < 8; ++f)
            in[f] = _mm256_load_ps(chunk[i + f]);
        transpose8(in, t);
        for (int v = 0; v < n; ++v)
            _mm256_storeu_ps(outputs[v] + at + i, t[v]);
    }
#else
    for (; i + 4 <= frames; i += 4)
    {
        __m128 r0 = _mm_load_ps(chunk[i]);
        __m128 r1 = _mm_load_ps(chunk[i + 1]);
        __m128 r2 = _mm_load_ps(chunk[i + 2]);
        __m128 r3 = _mm_load_ps(chunk[i + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 t[4] = {r0, r1, r2, r3};
        for (int v = 0; v < n; ++v)
            _mm_storeu_ps(outputs[v] + at + i, t[v]);
    }
#endif
    for (; i < frames; ++i)
        for (int v = 0; v < n; ++v)
            outputs[v][at + i] = chunk[i][v];
}

/** frames samples of the four-voice form's first n lanes (n at most 4; chunk[i] the lanes of frame
    i) to their voices' outputs from frame at: four frames at a time through the lower half of a
    4 × 4 transpose (voices 0 and 1) and, for three or four voices, its upper half; the rest one by
    one. */
[[gnu::noinline]] inline void storeQuadChunk(const float (&chunk)[batchChunk][laneCount], int frames, float* const* outputs, int n, int at) noexcept
{
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 r0 = _mm_load_ps(chunk[i]);
        const __m128 r1 = _mm_load_ps(chunk[i + 1]);
        const __m128 r2 = _mm_load_ps(chunk[i + 2]);
        const __m128 r3 = _mm_load_ps(chunk[i + 3]);
        const __m128 low01 = _mm_unpacklo_ps(r0, r1);
        const __m128 low23 = _mm_unpacklo_ps(r2, r3);
        _mm_storeu_ps(outputs[0] + at + i, _mm_movelh_ps(low01, low23));
        if (n > 1)
            _mm_storeu_ps(outputs[1] + at + i, _mm_movehl_ps(low23, low01));
        if (n > 2)
        {
            const __m128 high01 = _mm_unpackhi_ps(r0, r1);
            const __m128 high23 = _mm_unpackhi_ps(r2, r3);
            _mm_storeu_ps(outputs[2] + at + i, _mm_movelh_ps(high01, high23));
            if (n > 3)
                _mm_storeu_ps(outputs[3] + at + i, _mm_movehl_ps(high23, high01));
        }
    }
    for (; i < frames; ++i)
        for (int v = 0; v < n; ++v)
            outputs[v][at + i] = chunk[i][v];
}

/** One sample of the batch's voices held in lanes first onwards (one vector), straight to their
    outputs (the lanes past the voices write to unused). */
template <class Shape, int Factor>
[[gnu::always_inline]] inline void batchFrame(BatchLanes& held, int first) noexcept
{
    BatchKernel<Shape, Factor> kernel(held, first);
    storeFrame(kernel.sample(), held.outputs + first);
}

/** count samples of the batch's voices held in lanes first onwards (one vector; with Quad, up to
    four voices in the four-voice form, first 0). */
template <class Shape, int Factor, BatchShapes Fixed, bool Quad, int Span = spanAny>
[[gnu::always_inline]] inline void batchSamples(BatchLanes& held, int count, int first) noexcept
{
    using Kernel = BatchKernel<Shape, Factor, true, Fixed, Quad, Span>;
    Kernel kernel(held, first);
    alignas(laneAlign) float chunk[batchChunk][laneCount];
    // Software-pipelined: each pass steps the next sample's oscillators beside this sample's
    // filters, so the one chain's waits overlap the other's work.
    typename Kernel::Front next = kernel.front();
    for (int done = 0; done < count; done += batchChunk)
    {
        const int frames = std::min(count - done, batchChunk);
        // the span's last sample steps no next front
        const int fronts = count - 1 - done;
        for (int i = 0; i < frames; ++i)
        {
            const typename Kernel::Front current = next;
            const bool stepsNext = i < fronts;
            if (stepsNext)
                next = kernel.front();
            // a kernel of a known span stores filter 1's outputs at the span's last sample alone
            kernel.back(current, Span == spanAny || !stepsNext).store_aligned(chunk[i]);
        }
        if constexpr (Quad)
            storeQuadChunk(chunk, frames, held.outputs + first, kernel.count(), done);
        else
            storeChunk(chunk, frames, held.outputs + first, kernel.count(), done);
    }
    kernel.storeHeld();
}

/** The renders of a batch in one vector, its voices from lane 0 (the AVX forms). */
template <class Shape, int Factor>
PERIHELON_LANES_KERNEL void renderBatchFrame(BatchLanes& held) noexcept
{
    batchFrame<Shape, Factor>(held, 0);
}

/** The span flags the four-voice form compiles a kernel of its own for, by kernel shape, factor
    and plan (the shipped presets' at 44.1 kHz: filter 1 saturating once a sample; the saws' and
    the sine-beside-saw plan's voices plain too, the latter's with filter 2 on), or spanAny: every
    other span takes the general kernel, which reads the flags once a span and tests them at each
    sample. */
template <class Shape, int Factor, BatchShapes Fixed>
constexpr int compiledSpan() noexcept
{
    constexpr bool highQuality = std::is_same_v<Shape, HighQualityShape>;
    constexpr int saturatingOnce = spanKnown | spanFilter1 | spanSaturating | spanSaturatesOnce;
    if constexpr (highQuality && Factor == 2 && Fixed == BatchShapes::sawsAlone)
        return saturatingOnce | spanPlain;
    else if constexpr (highQuality && Factor == 2 && Fixed == BatchShapes::sinesAlone)
        return saturatingOnce;
    else if constexpr (!highQuality && Factor == 1 && Fixed == BatchShapes::sineWithSaw)
        return saturatingOnce | spanPlain | spanFilter2;
    else
        return spanAny;
}

template <class Shape, int Factor, BatchShapes Fixed, bool Quad = false>
PERIHELON_LANES_KERNEL void renderBatchSamples(BatchLanes& held, int count) noexcept
{
    if constexpr (Quad)
    {
        constexpr int span = compiledSpan<Shape, Factor, Fixed>();
        if constexpr (span != spanAny)
            if (BatchKernel<Shape, Factor, true, Fixed, true>::spanOf(held) == span)
            {
                batchSamples<Shape, Factor, Fixed, true, span>(held, count, 0);
                return;
            }
    }
    batchSamples<Shape, Factor, Fixed, Quad>(held, count, 0);
}

/** The SSE2 forms' renders of the vector from lane first: one compiled kernel serves either
    vector of a batch (a copy per vector doubled the unit's compile time for no speed). */
template <class Shape, int Factor>
PERIHELON_LANES_KERNEL [[gnu::noinline]] void renderBatchFrameFrom(BatchLanes& held, int first) noexcept
{
    batchFrame<Shape, Factor>(held, first);
}

template <class Shape, int Factor, BatchShapes Fixed>
PERIHELON_LANES_KERNEL [[gnu::noinline]] void renderBatchSamplesFrom(BatchLanes& held, int count, int first) noexcept
{
    batchSamples<Shape, Factor, Fixed, false>(held, count, first);
}

/** A batch in the first vector alone, and one of more voices than one vector holds, in two
    vectors: one sample, count samples. */
template <class Shape, int Factor>
void renderBatchFrameVector(BatchLanes& held) noexcept
{
    renderBatchFrameFrom<Shape, Factor>(held, 0);
}

template <class Shape, int Factor, BatchShapes Fixed>
void renderBatchVector(BatchLanes& held, int count) noexcept
{
    renderBatchSamplesFrom<Shape, Factor, Fixed>(held, count, 0);
}

template <class Shape, int Factor>
void renderBatchFrameVectors(BatchLanes& held) noexcept
{
    renderBatchFrameFrom<Shape, Factor>(held, 0);
    renderBatchFrameFrom<Shape, Factor>(held, laneCount);
}

template <class Shape, int Factor, BatchShapes Fixed>
void renderBatchVectors(BatchLanes& held, int count) noexcept
{
    renderBatchSamplesFrom<Shape, Factor, Fixed>(held, count, 0);
    renderBatchSamplesFrom<Shape, Factor, Fixed>(held, count, laneCount);
}

/** How a batch's voices fill the lanes. */
enum class BatchForm
{
    oneVector,  ///< voice v in lane v of every vector
    twoVectors, ///< more voices than one vector holds (the SSE2 form)
    fourVoices, ///< both oscillators of up to four voices in one vector (the AVX form, one shape alone each)
};

template <class Shape, int Factor, BatchShapes Fixed>
BatchRoutines routinesFor(BatchForm form) noexcept
{
    // the rows' many-sample render is compiled for the saws alone and for any plan
    constexpr BatchShapes rows = Fixed == BatchShapes::sawsAlone ? Fixed : BatchShapes::any;
    if constexpr (laneCount < batchLanes)
    {
        if (form == BatchForm::twoVectors)
            return {&renderBatchFrameVectors<Shape, Factor>, &renderBatchVectors<Shape, Factor, rows>};
        return {&renderBatchFrameVector<Shape, Factor>, &renderBatchVector<Shape, Factor, rows>};
    }
    else
    {
        if constexpr (Fixed != BatchShapes::any)
        {
            // (for any plan the four-voice form compiles four times as long as this whole unit,
            // for one more fixed pair of shapes it adds a third)
            if (form == BatchForm::fourVoices)
                return {&renderBatchFrame<Shape, Factor>, &renderBatchSamples<Shape, Factor, Fixed, true>};
        }
        return {&renderBatchFrame<Shape, Factor>, &renderBatchSamples<Shape, Factor, rows>};
    }
}

template <class Shape, BatchShapes Fixed>
BatchRoutines routinesFor(int oversampling, BatchForm form) noexcept
{
    return oversampling == 1 ? routinesFor<Shape, 1, Fixed>(form)
         : oversampling == 2 ? routinesFor<Shape, 2, Fixed>(form)
                             : routinesFor<Shape, 4, Fixed>(form);
}

template <BatchShapes Fixed>
BatchRoutines routinesFor(bool highQuality, int oversampling, BatchForm form) noexcept
{
    return highQuality ? routinesFor<HighQualityShape, Fixed>(oversampling, form)
                       : routinesFor<StandardShape, Fixed>(oversampling, form);
}

/** The routines of a batch in this form's lanes for its kernel shape and factor (1, 2 or 4), its
    form and the shapes of its plan. Where both oscillators compute the saw alone (the most
    common plan), the many-sample render is the one compiled for that plan, without the tests
    of the other shapes at every sample. */
inline BatchRoutines batchRoutines(bool highQuality, int oversampling, BatchForm form, BatchShapes shapes) noexcept
{
    switch (shapes)
    {
        case BatchShapes::sawsAlone: return routinesFor<BatchShapes::sawsAlone>(highQuality, oversampling, form);
        case BatchShapes::sinesAlone: return routinesFor<BatchShapes::sinesAlone>(highQuality, oversampling, form);
        case BatchShapes::sineWithSaw: break; // the four-voice form's render has its own unit (batchRoutinesAvx)
        case BatchShapes::any: break;
    }
    return routinesFor<BatchShapes::any>(highQuality, oversampling, form);
}
} // namespace
} // namespace Znt::Osc::Perihelon
