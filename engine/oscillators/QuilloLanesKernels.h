#pragma once

// The lanes of Quillo voices, written once over an xsimd batch: QuilloLanes.cpp includes this for
// the SSE2 baseline (four lanes: one sample of one voice per pass), QuilloLanesAvx.cpp for AVX
// (QUILLO_LANES_AVX 1, built with -mavx -mno-fma -ffp-contract=off; eight lanes: two samples of
// one voice per pass, or one sample of each of two voices). Each lane makes the operations of
// MiniCloneOscillatorBank::process and computeWaves in their order (no fused multiply-add), so
// both forms give the bank's samples bit for bit. Everything here has internal linkage and the
// entries inline what they call: no AVX-compiled copy of an inline function can stand in for the
// baseline's in another object. The kernels read and write the fields of what they are handed
// only (the DC blockers' included).

#include "engine/oscillators/QuilloLanes.h"

#include <xsimd/xsimd.hpp>

#include <immintrin.h>

#include <type_traits>

#ifndef QUILLO_LANES_AVX
#define QUILLO_LANES_AVX 0
#endif

#if QUILLO_LANES_AVX
#define QUILLO_LANES_FORM Avx
#else
#define QUILLO_LANES_FORM Sse2
#endif

namespace Znt::Osc::Quillo::QUILLO_LANES_FORM
{
namespace
{
#if QUILLO_LANES_AVX
using LaneArch = xsimd::avx;
#else
using LaneArch = xsimd::sse2;
#endif
using Lanes = xsimd::batch<float, LaneArch>;
using LaneMask = xsimd::batch_bool<float, LaneArch>;
/** One voice's four lanes (its phases). */
using Quad = xsimd::batch<float, xsimd::sse2>;

/** A mask's bits as floats, for the and / or selections. */
template <class A>
[[gnu::always_inline]] inline xsimd::batch<float, A> bits(xsimd::batch_bool<float, A> m) noexcept
{
    return xsimd::batch<float, A>(m.data);
}

/** a > b. In AVX with its own predicate, so that b may stay in memory (xsimd's form swaps the
    operands of a less-than). */
[[gnu::always_inline]] inline LaneMask greater(Lanes a, Lanes b) noexcept
{
#if QUILLO_LANES_AVX
    return LaneMask(_mm256_cmp_ps(a, b, _CMP_GT_OS));
#else
    return a > b;
#endif
}

/** ~a & b. */
template <class A>
[[gnu::always_inline]] inline xsimd::batch<float, A> andNot(xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    return xsimd::bitwise_andnot(a, b);
}

/** The constants of a render and the kernel's numbers, read from memory where they are used
    (operands of the instructions rather than copies set up on every call). */
struct Constants
{
    const LaneConstants& k;
    const KernelNumbers& number;

    [[gnu::always_inline]] inline explicit Constants(const LaneConstants& constants) noexcept : k(constants), number(*constants.numbers) {}

    [[nodiscard, gnu::always_inline]] static inline Lanes at(const float* p) noexcept { return Lanes::load_aligned(p); }
    [[nodiscard, gnu::always_inline]] inline Lanes c() const noexcept { return at(k.increment); }
    [[nodiscard, gnu::always_inline]] inline Lanes oneMinusC() const noexcept { return at(k.oneMinusIncrement); }
    [[nodiscard, gnu::always_inline]] inline Lanes fourC() const noexcept { return at(k.fourIncrement); }
    [[nodiscard, gnu::always_inline]] inline Lanes edge() const noexcept { return at(k.edge); }
    [[nodiscard, gnu::always_inline]] inline Lanes level() const noexcept { return at(k.level); }
    [[nodiscard, gnu::always_inline]] inline Lanes mask(LaneConstants::Mask m) const noexcept
    {
        return at(reinterpret_cast<const float*>(k.mask[m]));
    }
    [[nodiscard, gnu::always_inline]] inline LaneMask lanesOf(LaneConstants::Mask m) const noexcept { return LaneMask(mask(m).data); }
    [[nodiscard, gnu::always_inline]] inline Lanes one() const noexcept { return at(number.one); }
    [[nodiscard, gnu::always_inline]] inline Lanes minusOne() const noexcept { return at(number.minusOne); }
    [[nodiscard, gnu::always_inline]] inline Lanes half() const noexcept { return at(number.half); }
    [[nodiscard, gnu::always_inline]] inline Lanes third() const noexcept { return at(number.third); }
    [[nodiscard, gnu::always_inline]] inline Lanes four() const noexcept { return at(number.four); }
    [[nodiscard, gnu::always_inline]] inline Lanes bendUp() const noexcept { return at(number.bendUp); }
    [[nodiscard, gnu::always_inline]] inline Lanes bendDown() const noexcept { return at(number.bendDown); }
    [[nodiscard, gnu::always_inline]] inline Lanes sign() const noexcept { return at(number.sign); }
};

/** Two-sample correction of MiniCloneOscillatorBank: find gives its region (low, high, active),
    measure its terms, taken only where some lane needs them. */
struct Correction
{
    LaneMask low, high, active;
    Lanes r, t;

    [[gnu::always_inline]] inline void find(Lanes x, const Constants& k) noexcept
    {
        low = x < k.c();
        high = greater(x, k.oneMinusC());
        active = low | high;
    }
    [[gnu::always_inline]] inline void measure(Lanes x, const Constants& k) noexcept
    {
        r = (bits(high) & k.one()) | (bits(low) & k.minusOne());
        const Lanes center = (k.one() + r) * k.half();
        t = (x - center) / k.c() + r;
    }
    [[nodiscard, gnu::always_inline]] inline Lanes masked(Lanes x) const noexcept { return bits(active) & x; }
    [[nodiscard, gnu::always_inline]] inline Lanes blep() const noexcept { return masked(r * (t * t)); }
    [[nodiscard, gnu::always_inline]] inline Lanes cubic() const noexcept { return masked(r * ((t * t) * t)); }
};

/** Each lane's selected wave at phases w, the one MiniCloneOscillatorBank::Selection::pick picks
    (a wave no lane selects has an empty mask). Waves no lane needs are not computed: without
    pulse, the pulse; below triangles 3, 2, 1 the half triangle/saw, the fat triangle, the
    triangle. The saw is the ramp with its sign turned, so the ramp-or-saw lanes take the ramp
    and turn the saw lanes' sign. A correction outside its region is exactly 0 (an empty mask),
    so while no lane is within an increment of a discontinuity its wave has, the corrections
    are not computed. */
template <bool pulse, int triangles>
[[gnu::always_inline]] inline Lanes selectedWaves(Lanes w, const Constants& k) noexcept
{
    const Lanes zero(0.0f);
    Correction step0; // the ramp's wrap and the pulse's rising edge, at phase 0
    step0.find(w, k);
    LaneMask near = step0.active;
    Lanes v = zero;
    Correction corner2; // the triangle's trough
    if constexpr (triangles > 0)
    {
        v = w + k.half();
        v = v - (bits(v >= k.one()) & k.one());
        corner2.find(v, k);
        near = near | (corner2.active & k.lanesOf(LaneConstants::triangleGroupLanes));
    }
    Lanes u = zero;
    Correction step1; // the pulse's falling edge
    if constexpr (pulse)
    {
        u = w - k.edge();
        u = u + (bits(u < zero) & k.one());
        step1.find(u, k);
        near = near | (step1.active & k.lanesOf(LaneConstants::pulseLanes));
    }
    // The plain waves; where some lane is near a discontinuity, the corrections added as the
    // bank adds them. Elsewhere a correction would add an exact 0, which changes none of the
    // plain waves (the ramp's (w + w) - 1 and the triangle's 4 d - 1 are never -0).
    Lanes ramp = (w + w) - k.one();
    Lanes tri = zero;
    if constexpr (triangles > 0)
    {
        const Lanes distance = andNot(k.sign(), w - k.half());
        tri = k.four() * distance - k.one();
    }
    Lanes pulseWave = zero;
    if constexpr (pulse)
    {
        const Lanes high = bits(w < k.edge());
        pulseWave = (high & k.one()) | andNot(high, k.minusOne());
    }
    if (__builtin_expect(xsimd::any(near), 0))
    {
        step0.measure(w, k);
        const Lanes b0 = step0.blep();
        ramp = ramp - b0;
        if constexpr (triangles > 0)
        {
            corner2.measure(v, k);
            const Lanes blamp = corner2.cubic() * k.third() - step0.masked(step0.t * b0) * k.third();
            tri = k.fourC() * blamp + tri;
        }
        if constexpr (pulse)
        {
            step1.measure(u, k);
            pulseWave = (pulseWave + b0) - step1.blep();
        }
    }

    Lanes selected = (k.mask(LaneConstants::rampOrSawLanes) & ramp) ^ k.mask(LaneConstants::sawSign);
    if constexpr (triangles > 0)
    {
        selected = selected | (k.mask(LaneConstants::triangleLanes) & tri);
        if constexpr (triangles > 1)
        {
            const Lanes firstHalf = bits(w < k.half());
            const Lanes bend = (firstHalf & k.bendUp()) | andNot(firstHalf, k.bendDown());
            const Lanes fatTri = bend * (tri * tri - k.one()) + tri;
            selected = selected | (k.mask(LaneConstants::fatTriangleLanes) & fatTri);
            if constexpr (triangles > 2)
            {
                const Lanes halfTriSaw = (fatTri - ramp) * k.edge() + ramp;
                selected = selected | (k.mask(LaneConstants::halfTriSawLanes) & halfTriSaw);
            }
        }
    }
    if constexpr (pulse)
        selected = selected | (k.mask(LaneConstants::pulseLanes) & pulseWave);
    return selected;
}

/** Each voice's four lanes weighted by the levels and summed as (o1 + o2) + (o3 + o4), the bank
    voice's order: a voice's sum in the first element of its four. */
[[gnu::always_inline]] inline Lanes mixVoices(Lanes selected, Lanes level) noexcept
{
    const Lanes o = level * selected;
#if QUILLO_LANES_AVX
    const Lanes pairs = o + Lanes(_mm256_permute_ps(o, _MM_SHUFFLE(2, 3, 0, 1)));
    return Lanes(_mm256_permute_ps(pairs, _MM_SHUFFLE(2, 2, 2, 2))) + pairs;
#else
    const Lanes pairs = o + Lanes(_mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 3, 0, 1)));
    return Lanes(_mm_movehl_ps(pairs, pairs)) + pairs;
#endif
}

/** One phase step of every lane: w + c, less 1 from 1 on. */
template <class A>
[[gnu::always_inline]] inline xsimd::batch<float, A> advance(xsimd::batch<float, A> w, xsimd::batch<float, A> c,
                                                             xsimd::batch<float, A> one) noexcept
{
    w = w + c;
    return w - (bits(w >= one) & one);
}

[[gnu::always_inline]] inline Lanes advance(Lanes w, const Constants& k) noexcept
{
    return advance(w, k.c(), k.one());
}

/** count (> 0) samples of one voice from phases w (already shifted); in AVX two per pass. */
template <bool pulse, int triangles>
void runOne(const LaneConstants& constants, Quad w, float* phase, float* __restrict out, int count, float* lastPhase) noexcept
{
    const Constants k(constants);
    Quad last = w;
#if QUILLO_LANES_AVX
    for (int n = 0; n < count; n += 2)
    {
        // The second half runs one sample later; a lone last sample fills both halves.
        const bool pair = n + 1 < count;
        const Quad c4 = Quad::load_aligned(constants.increment);
        const Quad w1 = advance(w, c4, Quad(1.0f));
        const Quad second = pair ? w1 : w;
        const Lanes sum = mixVoices(selectedWaves<pulse, triangles>(Lanes(_mm256_insertf128_ps(_mm256_castps128_ps256(w), second, 1)), k),
                                    k.level());
        out[n] = _mm_cvtss_f32(_mm256_castps256_ps128(sum));
        last = second;
        if (pair)
        {
            out[n + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
            w = advance(w1, c4, Quad(1.0f));
        }
        else
            w = w1;
    }
#else
    for (int n = 0; n < count; ++n)
    {
        out[n] = _mm_cvtss_f32(mixVoices(selectedWaves<pulse, triangles>(w, k), k.level()));
        last = w;
        w = advance(w, k);
    }
#endif
    w.store_aligned(phase);
    last.store_aligned(lastPhase);
}

/** Calls run(pulse, triangles), both std::integral_constant, with the waves the lanes need (see
    LaneConstants). */
template <class Run>
[[gnu::always_inline]] inline void withWaves(bool needsPulse, int triangleWaves, Run&& run) noexcept
{
    using std::integral_constant;
    switch ((needsPulse ? 4 : 0) + triangleWaves)
    {
    case 0: run(integral_constant<bool, false>{}, integral_constant<int, 0>{}); break;
    case 1: run(integral_constant<bool, false>{}, integral_constant<int, 1>{}); break;
    case 2: run(integral_constant<bool, false>{}, integral_constant<int, 2>{}); break;
    case 3: run(integral_constant<bool, false>{}, integral_constant<int, 3>{}); break;
    case 4: run(integral_constant<bool, true>{}, integral_constant<int, 0>{}); break;
    case 5: run(integral_constant<bool, true>{}, integral_constant<int, 1>{}); break;
    case 6: run(integral_constant<bool, true>{}, integral_constant<int, 2>{}); break;
    default: run(integral_constant<bool, true>{}, integral_constant<int, 3>{}); break;
    }
}

void runOne(const LaneConstants& k, Quad w, float* phase, float* out, int count, float* lastPhase) noexcept
{
    withWaves(k.pulse, k.triangles, [&](auto pulse, auto triangles) {
        runOne<decltype(pulse)::value, decltype(triangles)::value>(k, w, phase, out, count, lastPhase);
    });
}

/** DcBlocker::process, its fields read and written here. */
void blockDc(DcBlocker& dc, float* x, int count) noexcept
{
    double state = dc.state;
    const double coefficient = dc.coefficient;
    for (int i = 0; i < count; ++i)
    {
        const double v = (static_cast<double>(x[i]) - state) * coefficient;
        const double low = v + state;
        state = low + v;
        x[i] = static_cast<float>(static_cast<double>(x[i]) - low);
    }
    dc.state = state;
}

#if QUILLO_LANES_AVX
/** Two voices, one sample of each per pass (a low, b high), each through its DC blocker. */
template <bool pulse, int triangles>
[[gnu::always_inline]] inline void runPair(const LaneConstants& constants, const HeldSpan::Voice& a, const HeldSpan::Voice& b,
                                           int count) noexcept
{
    const Constants k(constants);
    Lanes w(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(a.phase)), _mm_load_ps(b.phase), 1));
    Lanes last = w;
    // the blockers' states and coefficients, a in element 0, b in 1
    __m128d state = _mm_set_pd(b.dcBlocker->state, a.dcBlocker->state);
    const __m128d coefficient = _mm_set_pd(b.dcBlocker->coefficient, a.dcBlocker->coefficient);
    float* __restrict outA = a.out;
    float* __restrict outB = b.out;
    for (int n = 0; n < count; ++n)
    {
        const Lanes sum = mixVoices(selectedWaves<pulse, triangles>(w, k), k.level());
        const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
        const __m128d v = _mm_mul_pd(_mm_sub_pd(x, state), coefficient);
        const __m128d low = _mm_add_pd(v, state);
        state = _mm_add_pd(low, v);
        const __m128 y = _mm_cvtpd_ps(_mm_sub_pd(x, low));
        _mm_store_ss(outA + n, y);
        _mm_store_ss(outB + n, _mm_movehdup_ps(y));
        last = w;
        w = advance(w, k);
    }
    _mm_store_ps(a.phase, _mm256_castps256_ps128(w));
    _mm_store_ps(b.phase, _mm256_extractf128_ps(w, 1));
    _mm_store_ps(a.lastPhase, _mm256_castps256_ps128(last));
    _mm_store_ps(b.lastPhase, _mm256_extractf128_ps(last, 1));
    _mm_storel_pd(&a.dcBlocker->state, state);
    _mm_storeh_pd(&b.dcBlocker->state, state);
}
#endif

/** The voices of a held span, each through its DC blocker: in AVX two by two side by side, a
    last odd one alone (two samples per pass); the baseline's span holds one voice
    (HeldSpan::canAdd). The waves are those any of the voices needs. */
template <bool pulse, int triangles>
void runGroup(const HeldSpan& span, int count) noexcept
{
    const HeldSpan::Voice* v = span.voices;
#if QUILLO_LANES_AVX
    const HeldSpan::Voice* const pairsEnd = v + (span.numVoices & ~1);
    const LaneConstants* pair = span.pairs;
    for (; v != pairsEnd; v += 2, ++pair)
        runPair<pulse, triangles>(*pair, v[0], v[1], count);
#endif
    if ((span.numVoices & 1) != 0)
    {
        runOne<pulse, triangles>(span.lanes[span.numVoices - 1]->constants, Quad::load_aligned(v->phase), v->phase, v->out, count,
                                 v->lastPhase);
        blockDc(*v->dcBlocker, v->out, count);
    }
}

/** Leaves the AVX state clean for the baseline code that follows. */
[[gnu::always_inline]] inline void endLanes() noexcept
{
#if QUILLO_LANES_AVX
    _mm256_zeroupper();
#endif
}
} // namespace

[[gnu::flatten]] void render(const LaneConstants& constants, float* phase, const float* phaseShift, float* out, int count,
                             float* lastPhase) noexcept
{
    if (count <= 0)
        return;
    const Quad one(1.0f);
    const Quad zero(0.0f);
    Quad w = Quad::load_aligned(phase) + Quad::load_unaligned(phaseShift);
    w = w - (bits(w >= one) & one);
    w = w + (bits(w < zero) & one);
    w = bits((w >= zero) & (w <= one)) & w;
    runOne(constants, w, phase, out, count, lastPhase);
    endLanes();
}

[[gnu::flatten]] void renderHeld(const LaneConstants& constants, float* phase, float* out, int count, float* lastPhase) noexcept
{
    if (count <= 0)
        return;
    runOne(constants, Quad::load_aligned(phase), phase, out, count, lastPhase);
    endLanes();
}

[[gnu::flatten]] void renderHeldSpan(void* context, int count) noexcept
{
    const HeldSpan& span = *static_cast<const HeldSpan*>(context);
    if (count <= 0)
        return;
    withWaves(span.pulse, span.triangles,
              [&](auto pulse, auto triangles) { runGroup<decltype(pulse)::value, decltype(triangles)::value>(span, count); });
    endLanes();
}
} // namespace Znt::Osc::Quillo::QUILLO_LANES_FORM
