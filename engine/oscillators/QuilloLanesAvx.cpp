// The lanes of Quillo voices in the eight lanes of an AVX vector: two samples of one voice per
// pass, or one sample of each of two voices.
//
// This file alone is compiled with -mavx (see CMakeLists.txt) and runs only where the processor
// has AVX (the caller checks). It repeats the operations of MiniCloneOscillatorBank::process and
// computeWaves lane for lane and in the same order (no fused multiply-add), so each sample is bit
// for bit the four-wide one. It calls no inline function it shares with other files: an AVX copy
// of one could otherwise be the copy the linker keeps for every caller; it reads the constants'
// and phases' fields only.

#include "engine/oscillators/QuilloLanesAvx.h"

#include <immintrin.h>

namespace Znt::Osc::Quillo::Avx
{
namespace
{
/** The constants of one render, loaded once. */
struct Lanes
{
    __m256 c, oneMinusC, fourC, edge, level;
    __m256 mask[6];

    [[gnu::always_inline]] inline explicit Lanes(const LaneConstants& k) noexcept
        : c(_mm256_load_ps(k.increment)), oneMinusC(_mm256_load_ps(k.oneMinusIncrement)), fourC(_mm256_load_ps(k.fourIncrement)),
          edge(_mm256_load_ps(k.edge)), level(_mm256_load_ps(k.level))
    {
        for (int w = 0; w < 6; ++w)
            mask[w] = _mm256_load_ps(reinterpret_cast<const float*>(k.mask[w]));
    }
};

/** Two-sample correction of MiniCloneOscillatorBank, eight lanes wide. */
struct Correction
{
    __m256 r, t, active;

    [[gnu::always_inline]] inline void at(__m256 x, __m256 c, __m256 oneMinusC) noexcept
    {
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 low = _mm256_cmp_ps(x, c, _CMP_LT_OS);
        const __m256 high = _mm256_cmp_ps(x, oneMinusC, _CMP_GT_OS);
        r = _mm256_or_ps(_mm256_and_ps(high, one), _mm256_and_ps(low, _mm256_set1_ps(-1.0f)));
        const __m256 center = _mm256_mul_ps(_mm256_add_ps(one, r), _mm256_set1_ps(0.5f));
        t = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(x, center), c), r);
        active = _mm256_or_ps(low, high);
    }
    [[nodiscard, gnu::always_inline]] inline __m256 masked(__m256 x) const noexcept { return _mm256_and_ps(active, x); }
    [[nodiscard, gnu::always_inline]] inline __m256 blep() const noexcept { return masked(_mm256_mul_ps(r, _mm256_mul_ps(t, t))); }
    [[nodiscard, gnu::always_inline]] inline __m256 cubic() const noexcept
    {
        return masked(_mm256_mul_ps(r, _mm256_mul_ps(_mm256_mul_ps(t, t), t)));
    }
};

/** Each lane's selected wave at phases w, as MiniCloneOscillatorBank::Selection::pick ORs the six
    waves (a wave no lane selects has an empty mask). Without pulse or triangles (no lane selects
    the pulse, or none the triangle, fat triangle or half triangle/saw) those waves are not
    computed: the others come out the same. */
template <bool pulse, bool triangles>
[[gnu::always_inline]] inline __m256 selectedWaves(__m256 w, const Lanes& k) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();

    Correction step0;
    step0.at(w, k.c, k.oneMinusC);
    const __m256 b0 = step0.blep();

    const __m256 ramp = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(w, w), one), b0);
    const __m256 saw = _mm256_xor_ps(ramp, _mm256_set1_ps(-0.0f));
    __m256 selected = _mm256_and_ps(k.mask[3], ramp);
    selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask[4], saw));

    if constexpr (triangles)
    {
        __m256 v = _mm256_add_ps(w, _mm256_set1_ps(0.5f));
        v = _mm256_sub_ps(v, _mm256_and_ps(_mm256_cmp_ps(v, one, _CMP_GE_OS), one));
        Correction corner2;
        corner2.at(v, k.c, k.oneMinusC);
        const __m256 third = _mm256_set1_ps(0.33333334f);
        const __m256 blamp =
            _mm256_sub_ps(_mm256_mul_ps(corner2.cubic(), third), _mm256_mul_ps(step0.masked(_mm256_mul_ps(step0.t, b0)), third));
        const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(w, _mm256_set1_ps(0.5f)));
        const __m256 plainTri = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), distance), one);
        const __m256 tri = _mm256_add_ps(_mm256_mul_ps(k.fourC, blamp), plainTri);

        const __m256 firstHalf = _mm256_cmp_ps(w, _mm256_set1_ps(0.5f), _CMP_LT_OS);
        const __m256 bend =
            _mm256_or_ps(_mm256_and_ps(firstHalf, _mm256_set1_ps(0.3f)), _mm256_andnot_ps(firstHalf, _mm256_set1_ps(-0.20000002f)));
        const __m256 fatTri = _mm256_add_ps(_mm256_mul_ps(bend, _mm256_sub_ps(_mm256_mul_ps(tri, tri), one)), tri);
        const __m256 halfTriSaw = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fatTri, ramp), k.edge), ramp);
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask[0], tri));
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask[1], fatTri));
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask[2], halfTriSaw));
    }
    if constexpr (pulse)
    {
        __m256 u = _mm256_sub_ps(w, k.edge);
        u = _mm256_add_ps(u, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_LT_OS), one));
        Correction step1;
        step1.at(u, k.c, k.oneMinusC);
        const __m256 high = _mm256_cmp_ps(w, k.edge, _CMP_LT_OS);
        const __m256 level = _mm256_or_ps(_mm256_and_ps(high, one), _mm256_andnot_ps(high, _mm256_set1_ps(-1.0f)));
        const __m256 pulseWave = _mm256_sub_ps(_mm256_add_ps(level, b0), step1.blep());
        selected = _mm256_or_ps(selected, _mm256_and_ps(k.mask[5], pulseWave));
    }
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

[[gnu::always_inline]] inline __m256 advance(__m256 w, __m256 c) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    w = _mm256_add_ps(w, c);
    return _mm256_sub_ps(w, _mm256_and_ps(_mm256_cmp_ps(w, one, _CMP_GE_OS), one));
}

/** count (> 0) samples of one voice from phases w (already shifted), two per pass. */
template <bool pulse, bool triangles>
void runOne(const LaneConstants& constants, __m128 w, float* phase, float* out, int count, float* lastPhase) noexcept
{
    const Lanes k(constants);
    const __m128 c4 = _mm256_castps256_ps128(k.c);
    __m128 last = w;
    for (int n = 0; n < count; n += 2)
    {
        // The second half runs one sample later; a lone last sample fills both halves.
        const bool pair = n + 1 < count;
        const __m128 w1 = advance(w, c4);
        const __m128 second = pair ? w1 : w;
        const __m256 sum = mixHalves(selectedWaves<pulse, triangles>(_mm256_insertf128_ps(_mm256_castps128_ps256(w), second, 1), k),
                                     k.level);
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

template <bool pulse, bool triangles>
void runPair(const LaneConstants& constants, float* phaseA, float* phaseB, float* outA, float* outB, int count, float* lastPhaseA,
             float* lastPhaseB) noexcept
{
    const Lanes k(constants);
    __m256 w = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(phaseA)), _mm_load_ps(phaseB), 1);
    __m256 last = w;
    for (int n = 0; n < count; ++n)
    {
        const __m256 sum = mixHalves(selectedWaves<pulse, triangles>(w, k), k.level);
        outA[n] = _mm_cvtss_f32(_mm256_castps256_ps128(sum));
        outB[n] = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
        last = w;
        w = advance(w, k.c);
    }
    _mm_store_ps(phaseA, _mm256_castps256_ps128(w));
    _mm_store_ps(phaseB, _mm256_extractf128_ps(w, 1));
    _mm_store_ps(lastPhaseA, _mm256_castps256_ps128(last));
    _mm_store_ps(lastPhaseB, _mm256_extractf128_ps(last, 1));
}

void runOne(const LaneConstants& k, __m128 w, float* phase, float* out, int count, float* lastPhase) noexcept
{
    if (k.pulse)
        k.triangles ? runOne<true, true>(k, w, phase, out, count, lastPhase) : runOne<true, false>(k, w, phase, out, count, lastPhase);
    else
        k.triangles ? runOne<false, true>(k, w, phase, out, count, lastPhase) : runOne<false, false>(k, w, phase, out, count, lastPhase);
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

void renderHeldPair(const LaneConstants& k, float* phaseA, float* phaseB, float* outA, float* outB, int count, float* lastPhaseA,
                    float* lastPhaseB) noexcept
{
    if (count <= 0)
        return;
    if (k.pulse)
        k.triangles ? runPair<true, true>(k, phaseA, phaseB, outA, outB, count, lastPhaseA, lastPhaseB)
                    : runPair<true, false>(k, phaseA, phaseB, outA, outB, count, lastPhaseA, lastPhaseB);
    else
        k.triangles ? runPair<false, true>(k, phaseA, phaseB, outA, outB, count, lastPhaseA, lastPhaseB)
                    : runPair<false, false>(k, phaseA, phaseB, outA, outB, count, lastPhaseA, lastPhaseB);
    _mm256_zeroupper();
}
} // namespace Znt::Osc::Quillo::Avx
