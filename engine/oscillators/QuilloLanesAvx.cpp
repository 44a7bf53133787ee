// The lanes of Quillo voices in the eight lanes of an AVX vector: two samples of one voice per
// pass, or one sample of each of two voices.
//
// This file alone is compiled with -mavx (see CMakeLists.txt) and runs only where the processor
// has AVX (the caller checks). It repeats the operations of MiniCloneOscillatorBank::process and
// computeWaves lane for lane and in the same order (no fused multiply-add), so each sample is bit
// for bit the four-wide one. It calls no inline function it shares with other files: an AVX copy
// of one could otherwise be the copy the linker keeps for every caller; it reads and writes the
// fields of what it is handed only (the DC blocker's included).

#include "engine/oscillators/QuilloLanesAvx.h"

#include <immintrin.h>

#include <type_traits>

namespace Znt::Osc::Quillo::Avx
{
namespace
{
/** The constants of a render and the kernel's numbers, read from memory where they are used
    (operands of the instructions rather than copies set up on every call). */
struct Lanes
{
    const LaneConstants& k;
    const KernelNumbers& number;

    [[gnu::always_inline]] inline explicit Lanes(const LaneConstants& constants) noexcept : k(constants), number(*constants.numbers) {}

    [[nodiscard, gnu::always_inline]] inline __m256 c() const noexcept { return _mm256_load_ps(k.increment); }
    [[nodiscard, gnu::always_inline]] inline __m256 oneMinusC() const noexcept { return _mm256_load_ps(k.oneMinusIncrement); }
    [[nodiscard, gnu::always_inline]] inline __m256 fourC() const noexcept { return _mm256_load_ps(k.fourIncrement); }
    [[nodiscard, gnu::always_inline]] inline __m256 edge() const noexcept { return _mm256_load_ps(k.edge); }
    [[nodiscard, gnu::always_inline]] inline __m256 level() const noexcept { return _mm256_load_ps(k.level); }
    [[nodiscard, gnu::always_inline]] inline __m256 mask(LaneConstants::Mask m) const noexcept
    {
        return _mm256_load_ps(reinterpret_cast<const float*>(k.mask[m]));
    }
    [[nodiscard, gnu::always_inline]] inline __m256 one() const noexcept { return _mm256_load_ps(number.one); }
    [[nodiscard, gnu::always_inline]] inline __m256 minusOne() const noexcept { return _mm256_load_ps(number.minusOne); }
    [[nodiscard, gnu::always_inline]] inline __m256 half() const noexcept { return _mm256_load_ps(number.half); }
    [[nodiscard, gnu::always_inline]] inline __m256 third() const noexcept { return _mm256_load_ps(number.third); }
    [[nodiscard, gnu::always_inline]] inline __m256 four() const noexcept { return _mm256_load_ps(number.four); }
    [[nodiscard, gnu::always_inline]] inline __m256 bendUp() const noexcept { return _mm256_load_ps(number.bendUp); }
    [[nodiscard, gnu::always_inline]] inline __m256 bendDown() const noexcept { return _mm256_load_ps(number.bendDown); }
    [[nodiscard, gnu::always_inline]] inline __m256 sign() const noexcept { return _mm256_load_ps(number.sign); }
};

/** Two-sample correction of MiniCloneOscillatorBank, eight lanes wide: find gives its region
    (low, high, active), measure its terms, taken only where some lane needs them. */
struct Correction
{
    __m256 low, high, active, r, t;

    [[gnu::always_inline]] inline void find(__m256 x, const Lanes& k) noexcept
    {
        low = _mm256_cmp_ps(x, k.c(), _CMP_LT_OS);
        high = _mm256_cmp_ps(x, k.oneMinusC(), _CMP_GT_OS);
        active = _mm256_or_ps(low, high);
    }
    [[gnu::always_inline]] inline void measure(__m256 x, const Lanes& k) noexcept
    {
        r = _mm256_or_ps(_mm256_and_ps(high, k.one()), _mm256_and_ps(low, k.minusOne()));
        const __m256 center = _mm256_mul_ps(_mm256_add_ps(k.one(), r), k.half());
        t = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(x, center), k.c()), r);
    }
    [[nodiscard, gnu::always_inline]] inline __m256 masked(__m256 x) const noexcept { return _mm256_and_ps(active, x); }
    [[nodiscard, gnu::always_inline]] inline __m256 blep() const noexcept { return masked(_mm256_mul_ps(r, _mm256_mul_ps(t, t))); }
    [[nodiscard, gnu::always_inline]] inline __m256 cubic() const noexcept
    {
        return masked(_mm256_mul_ps(r, _mm256_mul_ps(_mm256_mul_ps(t, t), t)));
    }
};

/** Each lane's selected wave at phases w, the one MiniCloneOscillatorBank::Selection::pick picks
    (a wave no lane selects has an empty mask). Waves no lane needs are not computed: without
    pulse, the pulse; below triangles 3, 2, 1 the half triangle/saw, the fat triangle, the
    triangle. The saw is the ramp with its sign turned, so the ramp-or-saw lanes take the ramp
    and turn the saw lanes' sign. A correction outside its region is exactly 0 (an empty mask),
    so while no lane is within an increment of a discontinuity its wave has, the corrections
    are not computed. */
template <bool pulse, int triangles>
[[gnu::always_inline]] inline __m256 selectedWaves(__m256 w, const Lanes& k) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    Correction step0; // the ramp's wrap and the pulse's rising edge, at phase 0
    step0.find(w, k);
    __m256 near = step0.active;
    __m256 v = zero;
    Correction corner2; // the triangle's trough
    if constexpr (triangles > 0)
    {
        v = _mm256_add_ps(w, k.half());
        v = _mm256_sub_ps(v, _mm256_and_ps(_mm256_cmp_ps(v, k.one(), _CMP_GE_OS), k.one()));
        corner2.find(v, k);
        near = _mm256_or_ps(near, _mm256_and_ps(corner2.active, k.mask(LaneConstants::triangleGroupLanes)));
    }
    __m256 u = zero;
    Correction step1; // the pulse's falling edge
    if constexpr (pulse)
    {
        u = _mm256_sub_ps(w, k.edge());
        u = _mm256_add_ps(u, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_LT_OS), k.one()));
        step1.find(u, k);
        near = _mm256_or_ps(near, _mm256_and_ps(step1.active, k.mask(LaneConstants::pulseLanes)));
    }
    // The plain waves; where some lane is near a discontinuity, the corrections added as the
    // bank adds them. Elsewhere a correction would add an exact 0, which changes none of the
    // plain waves (the ramp's (w + w) - 1 and the triangle's 4 d - 1 are never -0).
    __m256 ramp = _mm256_sub_ps(_mm256_add_ps(w, w), k.one());
    __m256 tri = zero;
    if constexpr (triangles > 0)
    {
        const __m256 distance = _mm256_andnot_ps(k.sign(), _mm256_sub_ps(w, k.half()));
        tri = _mm256_sub_ps(_mm256_mul_ps(k.four(), distance), k.one());
    }
    __m256 pulseWave = zero;
    if constexpr (pulse)
    {
        const __m256 high = _mm256_cmp_ps(w, k.edge(), _CMP_LT_OS);
        pulseWave = _mm256_or_ps(_mm256_and_ps(high, k.one()), _mm256_andnot_ps(high, k.minusOne()));
    }
    if (__builtin_expect(!_mm256_testz_ps(near, near), 0))
    {
        step0.measure(w, k);
        const __m256 b0 = step0.blep();
        ramp = _mm256_sub_ps(ramp, b0);
        if constexpr (triangles > 0)
        {
            corner2.measure(v, k);
            const __m256 blamp = _mm256_sub_ps(_mm256_mul_ps(corner2.cubic(), k.third()),
                                               _mm256_mul_ps(step0.masked(_mm256_mul_ps(step0.t, b0)), k.third()));
            tri = _mm256_add_ps(_mm256_mul_ps(k.fourC(), blamp), tri);
        }
        if constexpr (pulse)
        {
            step1.measure(u, k);
            pulseWave = _mm256_sub_ps(_mm256_add_ps(pulseWave, b0), step1.blep());
        }
    }

    __m256 selected = _mm256_xor_ps(_mm256_and_ps(k.mask(LaneConstants::rampOrSawLanes), ramp), k.mask(LaneConstants::sawSign));
    if constexpr (triangles > 0)
    {
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask(LaneConstants::triangleLanes), tri));
        if constexpr (triangles > 1)
        {
            const __m256 firstHalf = _mm256_cmp_ps(w, k.half(), _CMP_LT_OS);
            const __m256 bend = _mm256_or_ps(_mm256_and_ps(firstHalf, k.bendUp()), _mm256_andnot_ps(firstHalf, k.bendDown()));
            const __m256 fatTri = _mm256_add_ps(_mm256_mul_ps(bend, _mm256_sub_ps(_mm256_mul_ps(tri, tri), k.one())), tri);
            selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask(LaneConstants::fatTriangleLanes), fatTri));
            if constexpr (triangles > 2)
            {
                const __m256 halfTriSaw = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fatTri, ramp), k.edge()), ramp);
                selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask(LaneConstants::halfTriSawLanes), halfTriSaw));
            }
        }
    }
    if constexpr (pulse)
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask(LaneConstants::pulseLanes), pulseWave));
    return selected;
}

/** Each half's lanes weighted by the levels and summed as (o1 + o2) + (o3 + o4), the four-wide
    mix's order: the low half's sum in element 0, the high half's in element 4. */
[[gnu::always_inline]] inline __m256 mixHalves(__m256 selected, __m256 level) noexcept
{
    const __m256 o = _mm256_mul_ps(level, selected);
    const __m256 pairs = _mm256_add_ps(o, _mm256_permute_ps(o, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_add_ps(_mm256_permute_ps(pairs, _MM_SHUFFLE(2, 2, 2, 2)), pairs);
}

/** One phase step of every lane: w + c, less 1 from 1 on. */
[[gnu::always_inline]] inline __m128 advance(__m128 w, __m128 c) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    w = _mm_add_ps(w, c);
    return _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
}

[[gnu::always_inline]] inline __m256 advance(__m256 w, const Lanes& k) noexcept
{
    w = _mm256_add_ps(w, k.c());
    return _mm256_sub_ps(w, _mm256_and_ps(_mm256_cmp_ps(w, k.one(), _CMP_GE_OS), k.one()));
}

/** count (> 0) samples of one voice from phases w (already shifted), two per pass. */
template <bool pulse, int triangles>
void runOne(const LaneConstants& constants, __m128 w, float* phase, float* __restrict out, int count, float* lastPhase) noexcept
{
    const Lanes k(constants);
    __m128 last = w;
    for (int n = 0; n < count; n += 2)
    {
        // The second half runs one sample later; a lone last sample fills both halves.
        const bool pair = n + 1 < count;
        const __m128 c4 = _mm_load_ps(constants.increment);
        const __m128 w1 = advance(w, c4);
        const __m128 second = pair ? w1 : w;
        const __m256 sum = mixHalves(selectedWaves<pulse, triangles>(_mm256_insertf128_ps(_mm256_castps128_ps256(w), second, 1), k),
                                     k.level());
        out[n] = _mm_cvtss_f32(_mm256_castps256_ps128(sum));
        last = second;
        if (pair)
        {
            out[n + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
            w = advance(w1, c4);
        }
        else
            w = w1;
    }
    _mm_store_ps(phase, w);
    _mm_store_ps(lastPhase, last);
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

void runOne(const LaneConstants& k, __m128 w, float* phase, float* out, int count, float* lastPhase) noexcept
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

/** Two voices, one sample of each per pass (a low, b high), each through its DC blocker. */
template <bool pulse, int triangles>
[[gnu::always_inline]] inline void runPair(const LaneConstants& constants, const HeldSpan::Voice& a, const HeldSpan::Voice& b,
                                           int count) noexcept
{
    const Lanes k(constants);
    __m256 w = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(a.phase)), _mm_load_ps(b.phase), 1);
    __m256 last = w;
    // the blockers' states and coefficients, a in element 0, b in 1
    __m128d state = _mm_set_pd(b.dcBlocker->state, a.dcBlocker->state);
    const __m128d coefficient = _mm_set_pd(b.dcBlocker->coefficient, a.dcBlocker->coefficient);
    float* __restrict outA = a.out;
    float* __restrict outB = b.out;
    for (int n = 0; n < count; ++n)
    {
        const __m256 sum = mixHalves(selectedWaves<pulse, triangles>(w, k), k.level());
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

/** The voices of a held span: two by two side by side, a last odd one alone (two samples per
    pass), each through its DC blocker. The waves are those any of the voices needs. */
template <bool pulse, int triangles>
void runGroup(const HeldSpan& span, int count) noexcept
{
    const HeldSpan::Voice* v = span.voices;
    const HeldSpan::Voice* const pairsEnd = v + (span.numVoices & ~1);
    const LaneConstants* pair = span.pairs;
    for (; v != pairsEnd; v += 2, ++pair)
        runPair<pulse, triangles>(*pair, v[0], v[1], count);
    if ((span.numVoices & 1) != 0)
    {
        runOne<pulse, triangles>(span.lanes[span.numVoices - 1]->constants, _mm_load_ps(v->phase), v->phase, v->out, count, v->lastPhase);
        blockDc(*v->dcBlocker, v->out, count);
    }
}
} // namespace

void render(const LaneConstants& constants, float* phase, const float* phaseShift, float* out, int count, float* lastPhase) noexcept
{
    if (count <= 0)
        return;
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 w = _mm_add_ps(_mm_load_ps(phase), _mm_loadu_ps(phaseShift));
    w = _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
    w = _mm_add_ps(w, _mm_and_ps(_mm_cmplt_ps(w, _mm_setzero_ps()), one));
    w = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(w, _mm_setzero_ps()), _mm_cmple_ps(w, one)), w);
    runOne(constants, w, phase, out, count, lastPhase);
    _mm256_zeroupper();
}

void renderHeld(const LaneConstants& constants, float* phase, float* out, int count, float* lastPhase) noexcept
{
    if (count <= 0)
        return;
    runOne(constants, _mm_load_ps(phase), phase, out, count, lastPhase);
    _mm256_zeroupper();
}

void renderHeldSpan(void* context, int count) noexcept
{
    const HeldSpan& span = *static_cast<const HeldSpan*>(context);
    if (count <= 0)
        return;
    withWaves(span.pulse, span.triangles,
              [&](auto pulse, auto triangles) { runGroup<decltype(pulse)::value, decltype(triangles)::value>(span, count); });
    _mm256_zeroupper();
}
} // namespace Znt::Osc::Quillo::Avx
