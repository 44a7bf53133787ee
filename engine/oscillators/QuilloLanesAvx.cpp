// The lanes of one Quillo voice, two samples per pass in the eight lanes of an AVX vector.
//
// This file alone is compiled with -mavx (see CMakeLists.txt) and runs only where the processor
// has AVX (the caller checks). It repeats the operations of MiniCloneOscillatorBank::process and
// computeWaves lane for lane and in the same order (no fused multiply-add), so each sample is bit
// for bit the four-wide one. It calls no inline function it shares with other files: an AVX copy
// of one could otherwise be the copy the linker keeps for every caller; the bank is read and
// written through its fields only.

#include "engine/oscillators/QuilloLanesAvx.h"

#include <immintrin.h>

namespace Znt::Osc::Quillo::Avx
{
namespace
{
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

struct Waves
{
    __m256 tri, fatTri, halfTriSaw, ramp, saw, pulse;
};

/** The waves at phases w. Without pulse or triangles (no lane selects the pulse, or none the
    triangle, fat triangle or half triangle/saw) those waves are left 0 and their work skipped:
    the others come out the same. */
template <bool pulse, bool triangles>
[[gnu::always_inline]] inline Waves computeWaves(__m256 w, __m256 c, __m256 edgeV) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 oneMinusC = _mm256_sub_ps(one, c);

    Correction step0;
    step0.at(w, c, oneMinusC);
    const __m256 b0 = step0.blep();

    Waves out{zero, zero, zero, zero, zero, zero};
    if constexpr (pulse)
    {
        __m256 u = _mm256_sub_ps(w, edgeV);
        u = _mm256_add_ps(u, _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_LT_OS), one));
        Correction step1;
        step1.at(u, c, oneMinusC);
        const __m256 high = _mm256_cmp_ps(w, edgeV, _CMP_LT_OS);
        const __m256 level = _mm256_or_ps(_mm256_and_ps(high, one), _mm256_andnot_ps(high, _mm256_set1_ps(-1.0f)));
        out.pulse = _mm256_sub_ps(_mm256_add_ps(level, b0), step1.blep());
    }

    out.ramp = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(w, w), one), b0);
    out.saw = _mm256_xor_ps(out.ramp, _mm256_set1_ps(-0.0f));

    if constexpr (triangles)
    {
        __m256 v = _mm256_add_ps(w, _mm256_set1_ps(0.5f));
        v = _mm256_sub_ps(v, _mm256_and_ps(_mm256_cmp_ps(v, one, _CMP_GE_OS), one));
        Correction corner2;
        corner2.at(v, c, oneMinusC);
        const __m256 third = _mm256_set1_ps(0.33333334f);
        const __m256 blamp =
            _mm256_sub_ps(_mm256_mul_ps(corner2.cubic(), third), _mm256_mul_ps(step0.masked(_mm256_mul_ps(step0.t, b0)), third));
        const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(w, _mm256_set1_ps(0.5f)));
        const __m256 plainTri = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), distance), one);
        out.tri = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), c), blamp), plainTri);

        const __m256 firstHalf = _mm256_cmp_ps(w, _mm256_set1_ps(0.5f), _CMP_LT_OS);
        const __m256 bend =
            _mm256_or_ps(_mm256_and_ps(firstHalf, _mm256_set1_ps(0.3f)), _mm256_andnot_ps(firstHalf, _mm256_set1_ps(-0.20000002f)));
        out.fatTri = _mm256_add_ps(_mm256_mul_ps(bend, _mm256_sub_ps(_mm256_mul_ps(out.tri, out.tri), one)), out.tri);
        out.halfTriSaw = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(out.fatTri, out.ramp), edgeV), out.ramp);
    }
    return out;
}

[[gnu::always_inline]] inline __m256 twice(__m128 x) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(x), x, 1);
}

/** One phase step of every lane: w + c, less 1 from 1 on. */
[[gnu::always_inline]] inline __m128 advance(__m128 w, __m128 c) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    w = _mm_add_ps(w, c);
    return _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
}

/** count (> 0) samples with the waves the lanes select; the bank's phases and last waves are
    left as MiniCloneOscillatorBank::process leaves them. */
template <bool pulse, bool triangles>
void run(Olvex::J5M::MiniCloneOscillatorBank& s, const float* increment, const float* phaseShift, const float* level, float* out,
         int count) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 c4 = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(increment), _mm_set1_ps(0.5f)), _mm_setzero_ps());
    const __m256 c = twice(c4);
    const __m256 edgeV = twice(_mm_load_ps(s.edge));
    const __m256 levelV = twice(_mm_loadu_ps(level));
    __m256 mask[6];
    {
        const __m128i waves = _mm_load_si128(reinterpret_cast<const __m128i*>(s.wave));
        for (int k = 0; k < 6; ++k)
            mask[k] = twice(_mm_castsi128_ps(_mm_cmpeq_epi32(waves, _mm_set1_epi32(k))));
    }

    __m128 w = _mm_add_ps(_mm_load_ps(s.phase), _mm_loadu_ps(phaseShift));
    w = _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
    w = _mm_add_ps(w, _mm_and_ps(_mm_cmplt_ps(w, _mm_setzero_ps()), one));
    w = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(w, _mm_setzero_ps()), _mm_cmple_ps(w, one)), w);

    __m128 lastPhase = w;
    for (int n = 0; n < count; n += 2)
    {
        // The second half runs one sample later; a lone last sample fills both halves.
        const bool pair = n + 1 < count;
        const __m128 w1 = advance(w, c4);
        const __m128 second = pair ? w1 : w;
        const Waves waves = computeWaves<pulse, triangles>(_mm256_insertf128_ps(_mm256_castps128_ps256(w), second, 1), c, edgeV);
        // The lanes' selected waves, as MiniCloneOscillatorBank::Selection::pick ORs them; a wave
        // no lane selects has an empty mask.
        __m256 selected = _mm256_and_ps(mask[3], waves.ramp);
        selected = _mm256_or_ps(selected, _mm256_and_ps(mask[4], waves.saw));
        if constexpr (triangles)
        {
            selected = _mm256_or_ps(selected, _mm256_and_ps(mask[0], waves.tri));
            selected = _mm256_or_ps(selected, _mm256_and_ps(mask[1], waves.fatTri));
            selected = _mm256_or_ps(selected, _mm256_and_ps(mask[2], waves.halfTriSaw));
        }
        if constexpr (pulse)
            selected = _mm256_or_ps(selected, _mm256_and_ps(mask[5], waves.pulse));
        // Each sample's lanes summed as (o1 + o2) + (o3 + o4), the four-wide mix's order.
        const __m256 o = _mm256_mul_ps(levelV, selected);
        const __m256 pairs = _mm256_add_ps(o, _mm256_permute_ps(o, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256 sum = _mm256_add_ps(_mm256_permute_ps(pairs, _MM_SHUFFLE(2, 2, 2, 2)), pairs);
        out[n] = _mm_cvtss_f32(_mm256_castps256_ps128(sum));
        lastPhase = second;
        if (pair)
        {
            out[n + 1] = _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1));
            w = advance(w1, c4);
        }
        else
            w = w1;
    }
    _mm_store_ps(s.phase, w);
    // The bank keeps all six waves of the last sample.
    const Waves last = computeWaves<true, true>(twice(lastPhase), c, edgeV);
    _mm_store_ps(s.tri, _mm256_castps256_ps128(last.tri));
    _mm_store_ps(s.fatTri, _mm256_castps256_ps128(last.fatTri));
    _mm_store_ps(s.halfTriSaw, _mm256_castps256_ps128(last.halfTriSaw));
    _mm_store_ps(s.ramp, _mm256_castps256_ps128(last.ramp));
    _mm_store_ps(s.saw, _mm256_castps256_ps128(last.saw));
    _mm_store_ps(s.pulse, _mm256_castps256_ps128(last.pulse));
}
} // namespace

void render(Olvex::J5M::MiniCloneOscillatorBank& bank, const float* increment, const float* phaseShift, const float* level, float* out,
            int count) noexcept
{
    if (count <= 0)
        return;
    bool pulse = false;
    bool triangles = false;
    for (const std::int32_t wave : bank.wave)
    {
        pulse = pulse || wave == Olvex::J5M::MiniCloneOscillatorBank::squareWave;
        triangles = triangles || wave <= Olvex::J5M::MiniCloneOscillatorBank::halfTriSawWave;
    }
    if (pulse)
        triangles ? run<true, true>(bank, increment, phaseShift, level, out, count)
                  : run<true, false>(bank, increment, phaseShift, level, out, count);
    else
        triangles ? run<false, true>(bank, increment, phaseShift, level, out, count)
                  : run<false, false>(bank, increment, phaseShift, level, out, count);
    _mm256_zeroupper();
}
} // namespace Znt::Osc::Quillo::Avx
