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

#ifndef PERIHELON_LANES_AVX
#define PERIHELON_LANES_AVX 0
#endif

// The AVX form inlines every call it can, so it leaves no AVX-compiled copy of a shared inline
// function (a decimator's or a filter's accessor) that the linker could pick for the SSE2 form.
#if PERIHELON_LANES_AVX
#define PERIHELON_LANES_KERNEL [[gnu::flatten]]
#else
#define PERIHELON_LANES_KERNEL
#endif

namespace Znt::Osc::Perihelon
{
/** Renders a batch of up to eight voices in AVX lanes (defined in the AVX translation unit;
    call it only where the CPU runs AVX). */
void renderBatchAvx(const BatchVoice* voices, int n, const BlockPlan& plan, int count, BatchLanes& held) noexcept;
/** One sample of a voice's ladder filter (its matched low-pass), compiled for the baseline: the
    AVX translation unit calls it rather than compile the filter's inline functions itself. */
float ladderSample(RenderState& s, float in) noexcept;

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

    /** The same shapes in every lane. */
    explicit UseLanes(const ShapeUse& u) noexcept
        : sine(Lanes(u.sine ? 1.0f : 0.0f) != Lanes(0.0f)), square(Lanes(u.square ? 1.0f : 0.0f) != Lanes(0.0f)),
          saw(Lanes(u.saw ? 1.0f : 0.0f) != Lanes(0.0f)), anySine(u.sine), anySquare(u.square), anySaw(u.saw),
          bothSine(u.sine), bothSquare(u.square), bothSaw(u.saw)
    {
    }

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
    if (!xsimd::all(xsimd::abs(x) <= Lanes(64.0f))) [[unlikely]]
        return wrapFarLanes(x);
    for (auto high = x > Lanes(1.0f); xsimd::any(high); high = x > Lanes(1.0f))
        x = xsimd::select(high, x - Lanes(2.0f), x);
    for (auto low = x < Lanes(-1.0f); xsimd::any(low); low = x < Lanes(-1.0f))
        x = xsimd::select(low, x + Lanes(2.0f), x);
    return x;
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

#if PERIHELON_LANES_AVX
/** Each lane's float as a double (exact). */
inline WideLanes widen(Lanes v) noexcept
{
    const __m256 x = v;
    return {DoubleLanes(_mm256_cvtps_pd(_mm256_castps256_ps128(x))), DoubleLanes(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)))};
}

/** Each lane's double rounded to a float, as static_cast<float> rounds it. */
inline Lanes narrow(const WideLanes& w) noexcept
{
    return Lanes(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(w.low)), _mm256_cvtpd_ps(w.high), 1));
}

/** Darnex::fastTanh in each lane with its steps, so each lane gives its value bit for bit. */
inline DoubleLanes fastTanhLanes(DoubleLanes value) noexcept
{
    const __m256d x = value;
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d a = _mm256_andnot_pd(sign, x);
    const __m256d t = _mm256_mul_pd(a, _mm256_set1_pd(2.8853900817779268));
    // within range t + 0.5 < 58: the truncation to 32 bits is the scalar form's to 64 bits
    const __m128i n = _mm256_cvttpd_epi32(_mm256_add_pd(t, _mm256_set1_pd(0.5)));
    const __m256d y = _mm256_mul_pd(_mm256_sub_pd(t, _mm256_cvtepi32_pd(n)), _mm256_set1_pd(0.6931471805599453));
    __m256d p = _mm256_add_pd(_mm256_set1_pd(1.0 / 720), _mm256_mul_pd(y, _mm256_set1_pd(1.0 / 5040)));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 120), _mm256_mul_pd(y, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 24), _mm256_mul_pd(y, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 6), _mm256_mul_pd(y, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 2), _mm256_mul_pd(y, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(y, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(y, p));
    // 2^n from the exponent bits, two lanes at a time (AVX has no 256-bit integer shifts)
    const __m128i bias = _mm_set1_epi64x(1023);
    const __m128i lowScale = _mm_slli_epi64(_mm_add_epi64(_mm_unpacklo_epi32(n, _mm_setzero_si128()), bias), 52);
    const __m128i highScale = _mm_slli_epi64(_mm_add_epi64(_mm_unpackhi_epi32(n, _mm_setzero_si128()), bias), 52);
    const __m256d scale = _mm256_castsi256_pd(_mm256_insertf128_si256(_mm256_castsi128_si256(lowScale), highScale, 1));
    const __m256d r =
        _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_div_pd(_mm256_set1_pd(2.0), _mm256_add_pd(_mm256_mul_pd(p, scale), _mm256_set1_pd(1.0))));
    const __m256d signOfX = _mm256_and_pd(sign, x);
    const __m256d inRange = _mm256_or_pd(_mm256_andnot_pd(sign, r), signOfX);
    // beyond |x| = 20 the result is ±1; NaN passes through
    const __m256d outside = _mm256_blendv_pd(_mm256_or_pd(_mm256_set1_pd(1.0), signOfX), x, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
    return DoubleLanes(_mm256_blendv_pd(outside, inRange, _mm256_cmp_pd(a, _mm256_set1_pd(20.0), _CMP_LT_OS)));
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

/** Records of Fields floats, one per voice (rows), as Fields lane vectors: field f of voice v
    in lane v of fields[f]. Fields is a multiple of 8; the transpose is its own inverse. */
template <int Fields>
inline void transposeRecords(const float (&rows)[laneCount][Fields], Lanes (&fields)[Fields]) noexcept
{
    static_assert(Fields % 8 == 0);
    for (int b = 0; b < Fields; b += 8)
    {
        __m256 in[8];
        __m256 out[8];
        for (int v = 0; v < 8; ++v)
            in[v] = _mm256_load_ps(rows[v] + b);
        transpose8(in, out);
        for (int i = 0; i < 8; ++i)
            fields[b + i] = out[i];
    }
}

template <int Fields>
inline void transposeFields(const Lanes (&fields)[Fields], float (&rows)[laneCount][Fields]) noexcept
{
    static_assert(Fields % 8 == 0);
    for (int b = 0; b < Fields; b += 8)
    {
        __m256 in[8];
        __m256 out[8];
        for (int i = 0; i < 8; ++i)
            in[i] = fields[b + i];
        transpose8(in, out);
        for (int v = 0; v < 8; ++v)
            _mm256_store_ps(rows[v] + b, out[v]);
    }
}
#else
/** Each lane's float as a double (exact). */
inline WideLanes widen(Lanes v) noexcept
{
    const __m128 x = v;
    return {DoubleLanes(_mm_cvtps_pd(x)), DoubleLanes(_mm_cvtps_pd(_mm_movehl_ps(x, x)))};
}

/** Each lane's double rounded to a float, as static_cast<float> rounds it. */
inline Lanes narrow(const WideLanes& w) noexcept
{
    return Lanes(_mm_movelh_ps(_mm_cvtpd_ps(w.low), _mm_cvtpd_ps(w.high)));
}

inline __m128d blend(__m128d mask, __m128d yes, __m128d no) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

/** Darnex::fastTanh in each lane with its steps, so each lane gives its value bit for bit. */
inline DoubleLanes fastTanhLanes(DoubleLanes value) noexcept
{
    const __m128d x = value;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(sign, x);
    const __m128d t = _mm_mul_pd(a, _mm_set1_pd(2.8853900817779268));
    // within range t + 0.5 < 58: the truncation to 32 bits is the scalar form's to 64 bits
    const __m128i n = _mm_cvttpd_epi32(_mm_add_pd(t, _mm_set1_pd(0.5)));
    const __m128d y = _mm_mul_pd(_mm_sub_pd(t, _mm_cvtepi32_pd(n)), _mm_set1_pd(0.6931471805599453));
    __m128d p = _mm_add_pd(_mm_set1_pd(1.0 / 720), _mm_mul_pd(y, _mm_set1_pd(1.0 / 5040)));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 120), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 24), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 6), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 2), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(y, p));
    const __m128i exponent = _mm_add_epi64(_mm_unpacklo_epi32(n, _mm_setzero_si128()), _mm_set1_epi64x(1023));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(exponent, 52));
    const __m128d r = _mm_sub_pd(_mm_set1_pd(1.0), _mm_div_pd(_mm_set1_pd(2.0), _mm_add_pd(_mm_mul_pd(p, scale), _mm_set1_pd(1.0))));
    const __m128d signOfX = _mm_and_pd(sign, x);
    const __m128d inRange = _mm_or_pd(_mm_andnot_pd(sign, r), signOfX);
    // beyond |x| = 20 the result is ±1; NaN passes through
    const __m128d outside = blend(_mm_cmpunord_pd(x, x), x, _mm_or_pd(_mm_set1_pd(1.0), signOfX));
    return DoubleLanes(blend(_mm_cmplt_pd(a, _mm_set1_pd(20.0)), inRange, outside));
}

/** Records of Fields floats, one per voice (rows), as Fields lane vectors: field f of voice v
    in lane v of fields[f]. Fields is a multiple of 4; the transpose is its own inverse. */
template <int Fields>
inline void transposeRecords(const float (&rows)[laneCount][Fields], Lanes (&fields)[Fields]) noexcept
{
    static_assert(Fields % 4 == 0);
    for (int b = 0; b < Fields; b += 4)
    {
        __m128 r0 = _mm_load_ps(rows[0] + b);
        __m128 r1 = _mm_load_ps(rows[1] + b);
        __m128 r2 = _mm_load_ps(rows[2] + b);
        __m128 r3 = _mm_load_ps(rows[3] + b);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        fields[b] = r0;
        fields[b + 1] = r1;
        fields[b + 2] = r2;
        fields[b + 3] = r3;
    }
}

template <int Fields>
inline void transposeFields(const Lanes (&fields)[Fields], float (&rows)[laneCount][Fields]) noexcept
{
    static_assert(Fields % 4 == 0);
    for (int b = 0; b < Fields; b += 4)
    {
        __m128 r0 = fields[b];
        __m128 r1 = fields[b + 1];
        __m128 r2 = fields[b + 2];
        __m128 r3 = fields[b + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(rows[0] + b, r0);
        _mm_store_ps(rows[1] + b, r1);
        _mm_store_ps(rows[2] + b, r2);
        _mm_store_ps(rows[3] + b, r3);
    }
}
#endif

/** Darnex::flushTiny in each lane. */
struct FlushTinyLanes
{
    DoubleLanes operator()(DoubleLanes x) const noexcept { return (x + DoubleLanes(1e-18)) - DoubleLanes(1e-18); }
};

/** The state-variable filter's shape in each lane: the fast tanh when it saturates. */
struct SaturationLanes
{
    bool saturating;
    DoubleLanes operator()(DoubleLanes v) const noexcept { return saturating ? fastTanhLanes(v) : v; }
};

/** Fields rounded up to whole vectors: the width of a record that transposes. */
inline constexpr int paddedFields(int fields) noexcept
{
    return (fields + laneCount - 1) / laneCount * laneCount;
}

/** Records of the voices from n on (lanes no voice uses) set to 0; the others are written in full
    by the caller. */
template <int Fields>
inline void clearRowsFrom(float (&rows)[laneCount][Fields], int n) noexcept
{
    for (int v = n; v < laneCount; ++v)
        std::fill(rows[v], rows[v] + Fields, 0.0f);
}

/** A float of each voice as lanes (0 past the last voice). */
template <class Get>
inline Lanes gatherLanes(RenderState* const (&voices)[laneCount], int n, Get get) noexcept
{
    alignas(laneAlign) float x[laneCount] = {};
    for (int v = 0; v < n; ++v)
        x[v] = get(*voices[v]);
    return Lanes::load_aligned(x);
}

template <class Put>
inline void scatterWide(RenderState* const (&voices)[laneCount], int n, const WideLanes& value, Put put) noexcept
{
    alignas(laneAlign) double x[laneCount];
    value.low.store_aligned(x);
    value.high.store_aligned(x + DoubleLanes::size);
    for (int v = 0; v < n; ++v)
        put(*voices[v], x[v]);
}

static_assert(sizeof(MixLevels) == 16 * sizeof(float) && sizeof(OscState) == 8 * sizeof(float));

/** The block levels of the voices as lanes. */
struct MixLanes
{
    Lanes phaseModulation, frequencyModulation, osc1Out, osc2Out, ringOut, lowpass1Out, hipass1Out, bandpass1Out, lowpass2Out,
        preFilterSine1, preFilterSine2, preFilterRingMod, filter2PreMixIn, filter2BandPassIn, filter2NotchIn, preFilterNoise;

    /** From the held rows, lanes first onwards. */
    MixLanes(const BatchLanes& held, int first) noexcept
    {
        const auto row = [&](int f) { return Lanes::load_aligned(held.mix[f] + first); };
        phaseModulation = row(0), frequencyModulation = row(1), osc1Out = row(2), osc2Out = row(3), ringOut = row(4);
        lowpass1Out = row(5), hipass1Out = row(6), bandpass1Out = row(7), lowpass2Out = row(8), preFilterSine1 = row(9);
        preFilterSine2 = row(10), preFilterRingMod = row(11), filter2PreMixIn = row(12), filter2BandPassIn = row(13);
        filter2NotchIn = row(14), preFilterNoise = row(15);
    }

    MixLanes(const BatchVoice* voices, int n) noexcept
    {
        alignas(laneAlign) float rows[laneCount][16];
        clearRowsFrom(rows, n);
        for (int v = 0; v < n; ++v)
            std::memcpy(rows[v], voices[v].levels, sizeof(MixLevels));
        Lanes f[16];
        transposeRecords(rows, f);
        phaseModulation = f[0], frequencyModulation = f[1], osc1Out = f[2], osc2Out = f[3], ringOut = f[4], lowpass1Out = f[5];
        hipass1Out = f[6], bandpass1Out = f[7], lowpass2Out = f[8], preFilterSine1 = f[9], preFilterSine2 = f[10];
        preFilterRingMod = f[11], filter2PreMixIn = f[12], filter2BandPassIn = f[13], filter2NotchIn = f[14], preFilterNoise = f[15];
    }
};

/** Up to laneCount settled voices of one routine, voice v in lane first + v of the held rows:
    renderSamples<Shape, Factor, true>'s steps for each lane. The oscillators of all voices run as
    two vectors (every voice's OSC1, every voice's OSC2), the double-precision filter and blocker
    as two vectors of half as many lanes. The state carried from block to block comes from and
    goes back to the held rows; the block's values come from the voices. */
template <class Shape, int Factor>
PERIHELON_LANES_KERNEL void renderBatchSamples(const BatchVoice* voices, int n, const BlockPlan& plan, int count, BatchLanes& held,
                                               int first) noexcept
{
    RenderState* st[laneCount] = {};
    for (int v = 0; v < n; ++v)
        st[v] = voices[v].state;
    const Lanes zero(0.0f);
    constexpr int stages = Factor == 4 ? 2 : Factor == 2 ? 1 : 0;
    const auto row = [&](const float* r) { return Lanes::load_aligned(r + first); };

    OscillatorLanes osc[2];
    LevelLanes levels[2];
    Lanes last[2][Factor];
    Lanes sineOut[2];
    DecimatorLanes decimators[2][2];
    for (int k = 0; k < 2; ++k)
    {
        OscillatorLanes& o = osc[k];
        const auto& x = held.osc[k];
        o.sawIncrement = row(x[0]), o.sawFeedback = row(x[1]), o.sawPhase = row(x[2]), o.squareIncrement = row(x[3]);
        o.squareFeedback = row(x[4]), o.squarePhase = row(x[5]), o.sineIncrement = row(x[6]), o.sinePhase = row(x[7]);
        o.triangle = row(held.triangle[k]);
        sineOut[k] = row(held.sineOutput[k]);
        for (int step = 0; step < Factor; ++step)
            last[k][step] = row(held.lastOutput[k][step]);
        for (int stage = 0; stage < stages; ++stage)
            for (int i = 0; i < 9; ++i)
                decimators[k][stage].r[i] = row(held.decimators[k][stage][i]);
    }
    for (int k = 0; k < 2; ++k)
    {
        levels[k].square = row(held.levels[k][0]);
        levels[k].saw = row(held.levels[k][1]);
        levels[k].triangle = row(held.levels[k][2]);
        levels[k].sine = row(held.levels[k][3]);
    }
    const UseLanes use1(plan.use[0]);
    const UseLanes use2(plan.use[1]);
    const Lanes feedback = row(held.feedback);
    const MixLanes m(held, first);

    // filter 1 (coefficients set by planBlock) and the output blocker
    const bool saturating = n > 0 && st[0]->filter1.isSaturating();
    // the voices of a group share one rate, so one set of saturation steps
    const Darnex::SaturationSteps<double> saturationSteps =
        n > 0 ? st[0]->filter1.getSaturationSteps() : Darnex::SaturationSteps<double>{};
    const auto heldRow = [&](const double* r) {
        return WideLanes{DoubleLanes::load_aligned(r + first), DoubleLanes::load_aligned(r + first + DoubleLanes::size)};
    };
    const auto storeHeld = [&](double* r, const WideLanes& x) {
        x.low.store_aligned(r + first);
        x.high.store_aligned(r + first + DoubleLanes::size);
    };
    const WideLanes g = heldRow(held.coefficients[0]);
    const WideLanes rho = heldRow(held.coefficients[1]);
    const WideLanes alpha0 = heldRow(held.coefficients[2]);
    const WideLanes sigma = heldRow(held.coefficients[3]);
    WideLanes s1 = heldRow(held.filter1[0]);
    WideLanes s2 = heldRow(held.filter1[1]);
    WideLanes lastHp{}, lastBp{}, lastLp{}, lastMatched{};
    WideLanes dcState = heldRow(held.dcState);
    WideLanes dcCoefficient = heldRow(held.dcCoefficient);
    const WideLanes dcSettled = heldRow(held.coefficients[4]);
    const WideLanes dcGlide = heldRow(held.coefficients[5]);
    const WideLanes glidingAsLanes = heldRow(held.dcGliding);
    DoubleMask gliding[2] = {glidingAsLanes.low != DoubleLanes(0.0), glidingAsLanes.high != DoubleLanes(0.0)};
    bool anyGliding = xsimd::any(gliding[0] || gliding[1]);

    constexpr int chunk = 64;
    alignas(laneAlign) float out[chunk][laneCount];
    for (int done = 0; done < count; done += chunk)
    {
        const int frames = count - done < chunk ? count - done : chunk;
        for (int i = 0; i < frames; ++i)
        {
            Lanes previousOsc2 = last[1][Factor - 1];
            for (int step = 0; step < Factor; ++step)
            {
                last[0][step] = stepOscillatorLanes<Shape>(osc[0], sineOut[0], m.phaseModulation * previousOsc2,
                                                           m.frequencyModulation * previousOsc2, feedback, levels[0], use1);
                last[1][step] = stepOscillatorLanes<Shape>(osc[1], sineOut[1], zero, zero, feedback, levels[1], use2);
                previousOsc2 = last[1][step];
            }

            Lanes x1;
            Lanes x2;
            if constexpr (Factor == 1)
            {
                x1 = last[0][0];
                x2 = last[1][0];
            }
            else if constexpr (Factor == 2)
            {
                x1 = decimators[0][0].process(last[0][0], last[0][1]);
                x2 = decimators[1][0].process(last[1][0], last[1][1]);
            }
            else
            {
                const Lanes a1 = decimators[0][0].process(last[0][0], last[0][1]);
                const Lanes b1 = decimators[0][0].process(last[0][2], last[0][3]);
                x1 = decimators[0][1].process(a1, b1);
                const Lanes a2 = decimators[1][0].process(last[1][0], last[1][1]);
                const Lanes b2 = decimators[1][0].process(last[1][2], last[1][3]);
                x2 = decimators[1][1].process(a2, b2);
            }

            const Lanes ring = x1 * x2;
            const Lanes mix = m.preFilterNoise * zero + m.ringOut * ring + m.osc2Out * x2 + m.osc1Out * x1;

            Lanes hl = zero;
            Lanes bp = zero;
            if (plan.filter1)
            {
                const WideLanes in = widen(mix);
                const SaturationLanes shape{saturating};
                const auto half = [&](DoubleLanes x, DoubleLanes gh, DoubleLanes rh, DoubleLanes ah, DoubleLanes sh, DoubleLanes& state1,
                                      DoubleLanes& state2, DoubleLanes& hp, DoubleLanes& band, DoubleLanes& low, DoubleLanes& matched) {
                    const DoubleLanes matchedTerm = sh * state1;
                    if (saturating)
                    {
                        // the filter's own saturating step: the stored states take the saturation
                        // as often per second as at 44100 Hz
                        hp = (DoubleLanes(0.5) * x - rh * state1 - state2) * ah;
                        const DoubleLanes a = gh * hp;
                        const DoubleLanes v = state1 + a;
                        band = shape(v);
                        const DoubleLanes b = gh * band;
                        const DoubleLanes u = state2 + b;
                        low = shape(u);
                        state1 = FlushTinyLanes{}(saturationSteps.apply(v, band, shape) + a);
                        state2 = FlushTinyLanes{}(saturationSteps.apply(u, low, shape) + b);
                    }
                    else
                    {
                        const auto o = Olvex::J5M::Zdf::stateVariable(DoubleLanes(0.5) * x, gh, rh, ah, state1, state2, shape, FlushTinyLanes{});
                        hp = o.highpass;
                        band = o.bandpass;
                        low = o.lowpass;
                    }
                    matched = matchedTerm + low;
                };
                half(in.low, g.low, rho.low, alpha0.low, sigma.low, s1.low, s2.low, lastHp.low, lastBp.low, lastLp.low, lastMatched.low);
                half(in.high, g.high, rho.high, alpha0.high, sigma.high, s1.high, s2.high, lastHp.high, lastBp.high, lastLp.high,
                     lastMatched.high);
                hl = m.lowpass1Out * narrow(lastMatched) + m.hipass1Out * narrow(lastHp);
                bp = narrow(lastBp);
            }

            Lanes lp = zero;
            if (plan.filter2)
            {
                // the ladder's tanh is the library's: each voice runs its own
                const Lanes ladderIn = m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp;
                alignas(laneAlign) float in[laneCount];
                alignas(laneAlign) float y[laneCount] = {};
                ladderIn.store_aligned(in);
                for (int v = 0; v < n; ++v)
#if PERIHELON_LANES_AVX
                    y[v] = ladderSample(*st[v], in[v]);
#else
                    y[v] = static_cast<float>(st[v]->filter2.processSample(in[v])[Darnex::matchedLowpass2]);
#endif
                lp = Lanes::load_aligned(y);
            }

            const Lanes mixed = hl + m.bandpass1Out * bp + m.lowpass2Out * lp + m.preFilterSine1 * sineOut[0]
                              + m.preFilterSine2 * sineOut[1] + m.preFilterRingMod * ring;
            const WideLanes dcIn = widen(mixed);
            WideLanes y;
            y.low = Olvex::J5M::Zdf::onePole(dcIn.low, dcCoefficient.low, dcState.low, FlushTinyLanes{}).highpass;
            y.high = Olvex::J5M::Zdf::onePole(dcIn.high, dcCoefficient.high, dcState.high, FlushTinyLanes{}).highpass;
            if (anyGliding)
            {
                DoubleLanes* c[2] = {&dcCoefficient.low, &dcCoefficient.high};
                const DoubleLanes target[2] = {dcSettled.low, dcSettled.high};
                const DoubleLanes rate[2] = {dcGlide.low, dcGlide.high};
                for (int h = 0; h < 2; ++h)
                {
                    const DoubleLanes moved = *c[h] + (target[h] - *c[h]) * rate[h];
                    const DoubleMask arrived = moved - target[h] < DoubleLanes(1e-9) * target[h];
                    const DoubleLanes next = xsimd::select(arrived, target[h], moved);
                    *c[h] = xsimd::select(gliding[h], next, *c[h]);
                    gliding[h] = gliding[h] && !arrived;
                }
                anyGliding = xsimd::any(gliding[0] || gliding[1]);
            }
            narrow(y).store_aligned(out[i]);
        }
        for (int v = 0; v < n; ++v)
        {
            float* dst = voices[v].out + done;
            for (int i = 0; i < frames; ++i)
                dst[i] = out[i][v];
        }
    }

    for (int k = 0; k < 2; ++k)
    {
        const OscillatorLanes& o = osc[k];
        auto& x = held.osc[k];
        const auto put = [&](float* r, Lanes value) { value.store_aligned(r + first); };
        put(x[0], o.sawIncrement), put(x[1], o.sawFeedback), put(x[2], o.sawPhase), put(x[3], o.squareIncrement);
        put(x[4], o.squareFeedback), put(x[5], o.squarePhase), put(x[6], o.sineIncrement), put(x[7], o.sinePhase);
        put(held.triangle[k], o.triangle);
        put(held.sineOutput[k], sineOut[k]);
        for (int step = 0; step < Factor; ++step)
            put(held.lastOutput[k][step], last[k][step]);
        for (int stage = 0; stage < stages; ++stage)
            for (int i = 0; i < 9; ++i)
                put(held.decimators[k][stage][i], decimators[k][stage].r[i]);
    }
    if (plan.filter1)
    {
        storeHeld(held.filter1[0], s1);
        storeHeld(held.filter1[1], s2);
        storeHeld(held.filter1[2], lastHp);
        storeHeld(held.filter1[3], lastBp);
        storeHeld(held.filter1[4], lastLp);
        storeHeld(held.filter1[5], lastMatched);
    }
    storeHeld(held.dcState, dcState);
    storeHeld(held.dcCoefficient, dcCoefficient);
    storeHeld(held.dcGliding, WideLanes{xsimd::select(gliding[0], DoubleLanes(1.0), DoubleLanes(0.0)),
                                        xsimd::select(gliding[1], DoubleLanes(1.0), DoubleLanes(0.0))});
}

/** Renders a batch (1..laneCount voices, held in lanes first onwards) with the routine of its
    kernel shape and factor. */
inline void renderBatchLanes(const BatchVoice* voices, int n, const BlockPlan& plan, int count, BatchLanes& held, int first) noexcept
{
    using BatchRoutine = void (*)(const BatchVoice* voices, int n, const BlockPlan& plan, int count, BatchLanes& held, int first) noexcept;
    static constexpr BatchRoutine routines[2][3] = {
        {&renderBatchSamples<StandardShape, 1>, &renderBatchSamples<StandardShape, 2>, &renderBatchSamples<StandardShape, 4>},
        {&renderBatchSamples<HighQualityShape, 1>, &renderBatchSamples<HighQualityShape, 2>, &renderBatchSamples<HighQualityShape, 4>},
    };
    const RenderState& lead = *voices[0].state;
    const int column = lead.oversampling == 1 ? 0 : lead.oversampling == 2 ? 1 : 2;
    routines[lead.highQuality ? 1 : 0][column](voices, n, plan, count, held, first);
}
} // namespace
} // namespace Znt::Osc::Perihelon
