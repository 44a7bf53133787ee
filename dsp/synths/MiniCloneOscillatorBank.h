#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <string_view>

namespace Olvex::J5M
{
/** Four analog-style oscillator lanes run as one four-wide single-precision vector.

    Each lane has a phase in [0, 1) and a selected wave. Every sample computes all six waves of all
    four lanes in one vector pass (triangle, fat triangle, half triangle/saw, ramp, saw, pulse),
    band-limited by two-sample polynomial corrections: polyBLEP at the steps (the ramp's and saw's
    wrap, the pulse's two edges) and polyBLAMP at the triangle's corners. No tables are used.

    The hot parts are inline so that voices of any library can run the bank without linking it;
    nothing here allocates. */
class MiniCloneOscillatorBank
{
public:
    static constexpr int numLanes = 4;
    /** Waves that setWave accepts (0-7); lanes store only the six computed waves (0-5). */
    static constexpr int numWaves = 8;

    /** Wave indices. The three pulse variants share the stored wave 5 and differ in their edge. */
    enum WaveIndex : std::int32_t
    {
        triangleWave = 0,
        fatTriangleWave = 1,
        halfTriSawWave = 2,
        rampWave = 3,
        sawWave = 4,
        squareWave = 5,
        pulse25Wave = 6,
        pulse75Wave = 7
    };

    /** Names of waves 0-7, '|' between them. */
    static constexpr std::string_view waveNames = "Tri|FatTri|HalfSaw|Ramp|Saw|Square|Pulse25|Pulse75";

    /** Name of wave 0..7 (a view into waveNames); empty for any other index. */
    [[nodiscard]] static std::string_view getWaveName(int wave) noexcept;

    /** The lanes' six waves at one sample. */
    struct Waves
    {
        __m128 tri, fatTri, halfTriSaw, ramp, saw, pulse;
    };

    /** Lane masks of the stored wave indices, built once per block; pick returns each lane's wave. */
    struct Selection
    {
        __m128 mask[6];

        [[nodiscard, gnu::always_inline]] __m128 pick(const Waves& w) const noexcept
        {
            __m128 out = _mm_and_ps(mask[0], w.tri);
            out = _mm_or_ps(out, _mm_and_ps(mask[1], w.fatTri));
            out = _mm_or_ps(out, _mm_and_ps(mask[2], w.halfTriSaw));
            out = _mm_or_ps(out, _mm_and_ps(mask[3], w.ramp));
            out = _mm_or_ps(out, _mm_and_ps(mask[4], w.saw));
            return _mm_or_ps(out, _mm_and_ps(mask[5], w.pulse));
        }
    };

    MiniCloneOscillatorBank() noexcept { reset(); }

    /** The fresh state: phases 0, edges 0.5, base edges 0, waves 0 (triangle), outputs 0. */
    void reset() noexcept
    {
        for (int k = 0; k < numLanes; ++k)
        {
            edge[k] = 0.5f;
            phase[k] = 0.0f;
            baseEdge[k] = 0.0f;
            tri[k] = fatTri[k] = halfTriSaw[k] = ramp[k] = saw[k] = pulse[k] = 0.0f;
            wave[k] = triangleWave;
        }
    }

    /** Phase offset (fraction of a period) that aligns a wave with the others: 0.25 for the saw,
        0 for every other wave, so switching a lane to or from the saw keeps its cycle in place. */
    [[nodiscard]] static constexpr float phaseOffsetOfWave(int w) noexcept { return w == sawWave ? 0.25f : 0.0f; }

    /** Selects wave 0..7 for lane 0..3. Wave 2 sets the lane's edge to baseEdge + 0.75; the square
        and the two pulses set it to baseEdge + 0.485, 0.285 and 0.165 and store wave 5. When the
        phase offsets of the old and new wave differ, the lane's phase moves by the difference,
        wrapped into [0, 1). Any other lane or wave changes nothing. */
    void setWave(int lane, int newWave) noexcept
    {
        if (lane < 0 || lane >= numLanes || newWave < 0 || newWave >= numWaves)
            return;
        const std::int32_t old = wave[lane];
        switch (newWave)
        {
            case halfTriSawWave: edge[lane] = baseEdge[lane] + 0.75f; wave[lane] = halfTriSawWave; break;
            case squareWave: edge[lane] = baseEdge[lane] + 0.485f; wave[lane] = squareWave; break;
            case pulse25Wave: edge[lane] = baseEdge[lane] + 0.285f; wave[lane] = squareWave; break;
            case pulse75Wave: edge[lane] = baseEdge[lane] + 0.165f; wave[lane] = squareWave; break;
            default: wave[lane] = newWave; break;
        }
        const float oldOffset = phaseOffsetOfWave(old);
        const float newOffset = phaseOffsetOfWave(newWave);
        if (newOffset != oldOffset)
            phase[lane] = wrapOnce(phase[lane] + (newOffset - oldOffset));
    }

    /** The MiniClone voice's spelling of setWave: item of "Tri|FatTri|HalfSaw|Ramp|Saw|Square|Pulse25|Pulse75". */
    void selectWave(int lane, int item) noexcept { setWave(lane, item); }

    /** One phase wrap: 1 or above loses 1, then below 0 gains 1. */
    [[nodiscard]] static float wrapOnce(float x) noexcept
    {
        if (x >= 1.0f)
            x -= 1.0f;
        if (x < 0.0f)
            x += 1.0f;
        return x;
    }

    /** The six waves at phases w (each in [0, 1)) for phase increments c (0 … 0.5) and pulse edges
        edgeV. Corrections apply within c of a discontinuity; a lane with c = 0 gives the plain waves. */
    [[nodiscard, gnu::always_inline]] static inline Waves computeWaves(__m128 w, __m128 c, __m128 edgeV) noexcept
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 oneMinusC = _mm_sub_ps(one, c);

        Correction step0; // the ramp's wrap and the pulse's rising edge, at phase 0
        step0.at(w, c, oneMinusC);
        const __m128 b0 = step0.blep();

        __m128 u = _mm_sub_ps(w, edgeV); // phase from the pulse's falling edge
        u = _mm_add_ps(u, _mm_and_ps(_mm_cmplt_ps(u, _mm_setzero_ps()), one));
        Correction step1;
        step1.at(u, c, oneMinusC);

        __m128 v = _mm_add_ps(w, _mm_set1_ps(0.5f)); // phase from the triangle's trough
        v = _mm_sub_ps(v, _mm_and_ps(_mm_cmpge_ps(v, one), one));
        Correction corner2;
        corner2.at(v, c, oneMinusC);

        Waves out;
        const __m128 high = _mm_cmplt_ps(w, edgeV);
        const __m128 level = _mm_or_ps(_mm_and_ps(high, one), _mm_andnot_ps(high, _mm_set1_ps(-1.0f)));
        out.pulse = _mm_sub_ps(_mm_add_ps(level, b0), step1.blep());

        const __m128 third = _mm_set1_ps(0.33333334f);
        const __m128 blamp = _mm_sub_ps(_mm_mul_ps(corner2.cubic(), third), _mm_mul_ps(step0.masked(_mm_mul_ps(step0.t, b0)), third));
        const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(w, _mm_set1_ps(0.5f)));
        const __m128 plainTri = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(4.0f), distance), one);
        out.tri = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), c), blamp), plainTri);

        // the rising half bends upwards, the falling half downwards; -0.20000002f is one float step
        // beyond -0.2f
        const __m128 firstHalf = _mm_cmplt_ps(w, _mm_set1_ps(0.5f));
        const __m128 bend = _mm_or_ps(_mm_and_ps(firstHalf, _mm_set1_ps(0.3f)), _mm_andnot_ps(firstHalf, _mm_set1_ps(-0.20000002f)));
        out.fatTri = _mm_add_ps(_mm_mul_ps(bend, _mm_sub_ps(_mm_mul_ps(out.tri, out.tri), one)), out.tri);

        out.ramp = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(w, w), one), b0);
        out.saw = _mm_xor_ps(out.ramp, _mm_set1_ps(-0.0f));
        out.halfTriSaw = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(out.fatTri, out.ramp), edgeV), out.ramp);
        return out;
    }

    /** Masks of the lanes' stored waves. */
    [[nodiscard]] Selection selection() const noexcept
    {
        const __m128i waves = _mm_load_si128(reinterpret_cast<const __m128i*>(wave));
        Selection s;
        for (int k = 0; k < 6; ++k)
            s.mask[k] = _mm_castsi128_ps(_mm_cmpeq_epi32(waves, _mm_set1_epi32(k)));
        return s;
    }

    /** Runs count samples (nothing for count <= 0). The phases first move by phaseShift (one wrap;
        a phase that is then not in [0, 1] restarts at 0). Each sample computes all six waves of all
        lanes at the current phases with c = min(increment, 0.5), at least 0, and the lanes' edges,
        hands each lane's selected wave to sink(n, selected), and advances the phases by c. The
        waves of the last sample stay in the output fields. */
    template <class Sink>
    void process(const float* increment, __m128 phaseShift, int count, Sink&& sink) noexcept
    {
        if (count <= 0)
            return;
        const __m128 one = _mm_set1_ps(1.0f);
        // a NaN becomes 0.5; a negative increment stops the lane rather than running it backwards
        const __m128 c = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(increment), _mm_set1_ps(0.5f)), _mm_setzero_ps());
        const __m128 edgeV = _mm_load_ps(edge);
        const Selection select = selection();

        __m128 w = _mm_add_ps(_mm_load_ps(phase), phaseShift);
        w = _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
        w = _mm_add_ps(w, _mm_and_ps(_mm_cmplt_ps(w, _mm_setzero_ps()), one));
        w = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(w, _mm_setzero_ps()), _mm_cmple_ps(w, one)), w);

        Waves waves{};
        for (int n = 0; n < count; ++n)
        {
            waves = computeWaves(w, c, edgeV);
            sink(n, select.pick(waves));
            w = _mm_add_ps(w, c);
            w = _mm_sub_ps(w, _mm_and_ps(_mm_cmpge_ps(w, one), one));
        }
        _mm_store_ps(phase, w);
        _mm_store_ps(tri, waves.tri);
        _mm_store_ps(fatTri, waves.fatTri);
        _mm_store_ps(halfTriSaw, waves.halfTriSaw);
        _mm_store_ps(ramp, waves.ramp);
        _mm_store_ps(saw, waves.saw);
        _mm_store_ps(pulse, waves.pulse);
    }

    // state, one entry per lane
    alignas(16) float edge[numLanes];     ///< phase (0..1) where the pulse falls; mix weight of the half triangle
    alignas(16) float phase[numLanes];    ///< position in the period, 0..1
    alignas(16) float baseEdge[numLanes]; ///< pulse-width base that setWave adds a wave's edge constant to

    // the six waves of the last computed sample, -1..1 apart from the band-limiting ripple
    alignas(16) float tri[numLanes];
    alignas(16) float fatTri[numLanes];
    alignas(16) float halfTriSaw[numLanes];
    alignas(16) float ramp[numLanes];
    alignas(16) float saw[numLanes];
    alignas(16) float pulse[numLanes];

    alignas(16) std::int32_t wave[numLanes]; ///< stored wave of each lane, 0-5

private:
    /** Two-sample correction around a discontinuity at x = 0: r = -1 just after it (x < c), +1 just
        before it (x > 1 - c), else 0; t = (x - (1 + r) / 2) / c + r runs over [-1, 1] across it.
        Lanes outside the region contribute exactly 0, whatever t is there. */
    struct Correction
    {
        __m128 r, t, active;

        [[gnu::always_inline]] void at(__m128 x, __m128 c, __m128 oneMinusC) noexcept
        {
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 low = _mm_cmplt_ps(x, c);
            const __m128 high = _mm_cmpgt_ps(x, oneMinusC);
            r = _mm_or_ps(_mm_and_ps(high, one), _mm_and_ps(low, _mm_set1_ps(-1.0f)));
            const __m128 center = _mm_mul_ps(_mm_add_ps(one, r), _mm_set1_ps(0.5f));
            t = _mm_add_ps(_mm_div_ps(_mm_sub_ps(x, center), c), r);
            active = _mm_or_ps(low, high);
        }
        [[nodiscard, gnu::always_inline]] __m128 masked(__m128 x) const noexcept { return _mm_and_ps(active, x); }
        /** polyBLEP residual r × t² of a unit step. */
        [[nodiscard, gnu::always_inline]] __m128 blep() const noexcept { return masked(_mm_mul_ps(r, _mm_mul_ps(t, t))); }
        /** r × t³, the polyBLAMP term. */
        [[nodiscard, gnu::always_inline]] __m128 cubic() const noexcept { return masked(_mm_mul_ps(r, _mm_mul_ps(_mm_mul_ps(t, t), t))); }
    };
};
} // namespace Olvex::J5M
