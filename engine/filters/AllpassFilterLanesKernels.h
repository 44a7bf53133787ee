#pragma once

// The allpass voices' lane kernels in this translation unit's vector form (FilterLanes.h):
// included once by AllpassFilterLanes.cpp (SSE2) and once by AllpassFilterLanesAvx.cpp (AVX).

#include "engine/filters/AllpassFilterLanes.h"
#include "engine/filters/FilterLanes.h"
#include "engine/filters/dsp/SoftCeiling.h"

#include <algorithm>
#include <cmath>

namespace Znt::Filter::AllpassLanes
{
/** Level below which the signal entering the delay lines is linear (the voice's loop knee). */
inline constexpr float loopKnee = 1.5f;

/** softCeiling at the loop knee of each of the n values, compiled for the baseline. */
void ceilLaneValues(float* values, int n) noexcept;

namespace
{
inline constexpr int chunkFrames = 64;

/** The loop's ceiling applied lane by lane when any lane lies beyond its knee (rare). */
[[gnu::always_inline]] inline Lanes ceilBeyondKnee(Lanes w) noexcept
{
    if (xsimd::any(xsimd::abs(w) > Lanes(loopKnee))) [[unlikely]]
    {
        alignas(laneAlign) float values[laneCount];
        w.store_aligned(values);
        ceilLaneValues(values, laneCount);
        w = Lanes::load_aligned(values);
    }
    return w;
}

/** The cell a tap reads first right after the next write (the voice's firstTapCell). */
[[gnu::always_inline]] inline std::int32_t firstReadCell(const Row& r) noexcept
{
    const std::int32_t cell = r.writePos + 1 - r.back;
    return cell < 0 ? cell + r.length : cell;
}

/** One frame of row r on x (its gain g, tap fraction and mix wet), the voice's settled loop
    through its cursor's steps: the loop's ceiling on x less g times the sample read last
    (delayed), the write, the tap's read into delayed, the output limiter and the mix. */
[[gnu::always_inline]] inline float stepFrame(Row& r, float x, float g, float fraction, float wet, float& delayed) noexcept
{
    // Within its knee each ceiling passes its input unchanged.
    float w = x - g * delayed;
    if (std::fabs(w) > loopKnee) [[unlikely]]
        ceilLaneValues(&w, 1);
    r.cells[r.writePos] = w;
    if (++r.writePos >= r.length)
        r.writePos = 0;
    std::int32_t a = r.writePos - r.back;
    if (a < 0)
        a += r.length;
    const std::int32_t b = a + 1 >= r.length ? a + 1 - r.length : a + 1;
    delayed = r.cells[a] + (r.cells[b] - r.cells[a]) * fraction;
    float y = g * w + delayed;
    if (std::fabs(y) > Tolvane::Dsp::filterOutputKnee) [[unlikely]]
        limitLaneValues(&y, 1);
    return x + (y - x) * wet;
}

/** Up to laneCount rows (n of them) over count frames. Vectors of frames run where no row's
    write or reads wrap in them; a frame short of a vector before a wrap, or at the end, runs row
    by row through the cursor's steps. Idle lanes read silence and write to a sink. */
FILTER_LANES_KERNEL void renderVector(Row* rows, int n, int count) noexcept
{
    // The values of every lane, a vector each, through one transpose.
    alignas(laneAlign) static constexpr float idle[numValues] = {};
    Lanes values[laneCount];
    {
        const float* rowValues[laneCount];
        for (int v = 0; v < laneCount; ++v)
            rowValues[v] = v < n ? rows[v].values : idle;
        loadFrames(rowValues, 0, values);
    }
    const Lanes fraction = values[tapFraction];
    Lanes delayed = values[delayedSample];
    const Lanes g = values[feedbackGain];
    const Lanes wet = values[wetMix];
    // Idle lanes read and write their vectors of a span here.
    alignas(laneAlign) static constexpr float silence[chunkFrames + 1] = {};
    alignas(laneAlign) float sink[chunkFrames];

    for (int i = 0; i < count;)
    {
        // Frames (up to a chunk) until a row's write or its tap's later read would wrap; whole
        // vectors of them run through plain arrays.
        int run = std::min(count - i, chunkFrames);
        for (int v = 0; v < n; ++v)
        {
            const Row& r = rows[v];
            run = std::min({run, r.length - r.writePos, r.length - 1 - firstReadCell(r)});
        }
        const int whole = run - run % laneCount;
        if (whole > 0)
        {
            const float* reads[laneCount];
            const float* in[laneCount];
            float* writes[laneCount];
            float* out[laneCount];
            for (int v = 0; v < laneCount; ++v)
            {
                const bool live = v < n;
                reads[v] = live ? rows[v].cells + firstReadCell(rows[v]) : silence;
                in[v] = live ? rows[v].io + i : silence;
                writes[v] = live ? rows[v].cells + rows[v].writePos : sink;
                out[v] = live ? rows[v].io + i : sink;
            }
            for (int at = 0; at < whole; at += laneCount)
            {
                Lanes earlier[laneCount];
                Lanes later[laneCount];
                Lanes x[laneCount];
                loadFrames(reads, at, earlier);
                loadFrames(reads, at + 1, later);
                loadFrames(in, at, x);
                for (int f = 0; f < laneCount; ++f)
                {
                    const Lanes d = earlier[f] + (later[f] - earlier[f]) * fraction;
                    const Lanes w = ceilBeyondKnee(x[f] - g * delayed);
                    delayed = d;
                    const Lanes y = limitBeyondKnee(g * w + d, Tolvane::Dsp::filterOutputKnee);
                    x[f] = x[f] + (y - x[f]) * wet;
                    earlier[f] = w;
                }
                storeFrames(writes, at, earlier);
                storeFrames(out, at, x);
            }
            for (int v = 0; v < n; ++v)
            {
                rows[v].writePos += whole;
                if (rows[v].writePos >= rows[v].length)
                    rows[v].writePos -= rows[v].length;
            }
            i += whole;
            continue;
        }
        // One frame row by row.
        alignas(laneAlign) float d[laneCount];
        delayed.store_aligned(d);
        for (int v = 0; v < n; ++v)
        {
            Row& r = rows[v];
            r.io[i] = stepFrame(r, r.io[i], r.values[feedbackGain], r.values[tapFraction], r.values[wetMix], d[v]);
        }
        delayed = Lanes::load_aligned(d);
        ++i;
    }

    alignas(laneAlign) float d[laneCount];
    delayed.store_aligned(d);
    for (int v = 0; v < n; ++v)
        rows[v].values[delayedSample] = d[v];
}

/** The lanes of d moved up by one, the last lane of before in the first: each frame's lane
    holds the sample its frame before read. */
[[gnu::always_inline]] inline Lanes framesBefore(Lanes before, Lanes d) noexcept
{
#if FILTER_LANES_AVX
    // each half [a3, b0, b1, b2] of a = (before's upper half, d's lower), b = d
    const __m256 a = _mm256_permute2f128_ps(before, d, 0x21);
    const __m256 t = _mm256_shuffle_ps(a, d, _MM_SHUFFLE(0, 0, 3, 3));
    return Lanes(_mm256_shuffle_ps(t, d, _MM_SHUFFLE(2, 1, 2, 0)));
#else
    const __m128 t = _mm_shuffle_ps(before, d, _MM_SHUFFLE(0, 0, 3, 3));
    return Lanes(_mm_shuffle_ps(t, d, _MM_SHUFFLE(2, 1, 2, 0)));
#endif
}

/** One row's frames from in to out (ChannelKernel): vectors of frames where neither its write nor
    its tap's later read wraps in them, the frames short of a vector before a wrap, or at the end,
    one by one (stepFrame). */
FILTER_LANES_KERNEL void renderChannel(Row& r, const float* in, float* out, int count) noexcept
{
    const float g = r.values[feedbackGain];
    const float fraction = r.values[tapFraction];
    const float wet = r.values[wetMix];
    const Lanes gains(g);
    const Lanes fractions(fraction);
    const Lanes wets(wet);
    float delayed = r.values[delayedSample];
    const bool vectors = r.back >= minBack;
    for (int i = 0; i < count;)
    {
        const std::int32_t read = firstReadCell(r);
        const int run = vectors ? std::min({count - i, r.length - r.writePos, r.length - 1 - read}) : 0;
        const int whole = run - run % laneCount;
        if (whole > 0)
        {
            float* const writes = r.cells + r.writePos;
            const float* const reads = r.cells + read;
            Lanes before(delayed);
            for (int at = 0; at < whole; at += laneCount)
            {
                const Lanes earlier = Lanes::load_unaligned(reads + at);
                const Lanes d = earlier + (Lanes::load_unaligned(reads + at + 1) - earlier) * fractions;
                const Lanes x = Lanes::load_unaligned(in + i + at);
                const Lanes w = ceilBeyondKnee(x - gains * framesBefore(before, d));
                w.store_unaligned(writes + at);
                const Lanes y = limitBeyondKnee(gains * w + d, Tolvane::Dsp::filterOutputKnee);
                (x + (y - x) * wets).store_unaligned(out + i + at);
                before = d;
            }
            alignas(laneAlign) float last[laneCount];
            before.store_aligned(last);
            delayed = last[laneCount - 1];
            r.writePos += whole;
            if (r.writePos >= r.length)
                r.writePos -= r.length;
            i += whole;
            continue;
        }
        out[i] = stepFrame(r, in[i], g, fraction, wet, delayed);
        ++i;
    }
    r.values[delayedSample] = delayed;
}

#if FILTER_LANES_AVX
// The kept form (KeptLanes: one vector of eight lanes a channel) ----
static_assert(laneCount == maxVoices, "a kept set's channel fills one vector");

/** keep: n voices' rows into kept; idle lanes hold zeros over a line of one cell of their own. */
inline void keepRows(const KeptVoice* voices, int n, KeptLanes& kept) noexcept
{
    kept = KeptLanes{};
    for (int v = n; v < maxVoices; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            kept.length[ch][v] = 1.0f;
            kept.cells[ch][v] = kept.idleCells;
        }
    for (int v = 0; v < n; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            const Row& r = voices[v].rows[ch];
            kept.fraction[ch][v] = r.values[tapFraction];
            kept.delayed[ch][v] = r.values[delayedSample];
            kept.gain[ch][v] = r.values[feedbackGain];
            kept.wet[ch][v] = r.values[wetMix];
            kept.length[ch][v] = static_cast<float>(r.length);
            kept.writePos[ch][v] = static_cast<float>(r.writePos);
            kept.back[ch][v] = static_cast<float>(r.back);
            kept.cells[ch][v] = r.cells;
        }
}

/** One frame of kept's voices on x (x[c][v]: voice v's channel c, filtered in place): the steps
    of stepFrame row by row (the write, then the tap's two reads, so a tap of any length
    reads what it would alone), the arithmetic and the positions of each channel's eight voices in
    vectors. */
[[gnu::always_inline]] inline void stepKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const Lanes in = Lanes::load_aligned(x[ch]);
        const Lanes g = Lanes::load_aligned(kept.gain[ch]);
        const Lanes w = ceilBeyondKnee(in - g * Lanes::load_aligned(kept.delayed[ch]));
        // The cell written now, then the tap's cells after the write, wrapped within each line.
        // Masks pick whole lengths to add or drop (exact on whole numbers).
        const __m256 length = _mm256_load_ps(kept.length[ch]);
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 at = _mm256_load_ps(kept.writePos[ch]);
        __m256 next = _mm256_add_ps(at, one);
        next = _mm256_andnot_ps(_mm256_cmp_ps(next, length, _CMP_GE_OQ), next);
        _mm256_store_ps(kept.writePos[ch], next);
        __m256 a = _mm256_sub_ps(next, _mm256_load_ps(kept.back[ch]));
        a = _mm256_add_ps(a, _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_LT_OQ), length));
        __m256 b = _mm256_add_ps(a, one);
        b = _mm256_sub_ps(b, _mm256_and_ps(_mm256_cmp_ps(b, length, _CMP_GE_OQ), length));
        alignas(laneAlign) std::int32_t cell[3][laneCount];
        _mm256_store_si256(reinterpret_cast<__m256i*>(cell[0]), _mm256_cvttps_epi32(at));
        _mm256_store_si256(reinterpret_cast<__m256i*>(cell[1]), _mm256_cvttps_epi32(a));
        _mm256_store_si256(reinterpret_cast<__m256i*>(cell[2]), _mm256_cvttps_epi32(b));
        alignas(laneAlign) float written[laneCount];
        w.store_aligned(written);
        alignas(laneAlign) float earlier[laneCount];
        alignas(laneAlign) float later[laneCount];
        for (int v = 0; v < laneCount; ++v)
        {
            float* const cells = kept.cells[ch][v];
            cells[cell[0][v]] = written[v];
            earlier[v] = cells[cell[1][v]];
            later[v] = cells[cell[2][v]];
        }
        const Lanes e = Lanes::load_aligned(earlier);
        const Lanes d = e + (Lanes::load_aligned(later) - e) * Lanes::load_aligned(kept.fraction[ch]);
        d.store_aligned(kept.delayed[ch]);
        const Lanes y = limitBeyondKnee(g * w + d, Tolvane::Dsp::filterOutputKnee);
        (in + (y - in) * Lanes::load_aligned(kept.wet[ch])).store_aligned(x[ch]);
    }
}

/** One frame of kept's voices in x (KeptKernelsOf::frame). */
FILTER_LANES_KERNEL void frameOfKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    stepKept(kept, x);
}

/** count frames of kept's n voices from and into pairs[v][0..1][0, count), a frame at a time. */
[[gnu::always_inline]] inline void framesOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    for (int f = 0; f < count; ++f)
    {
        alignas(laneAlign) KeptFrame x = {};
        for (int v = 0; v < n; ++v)
        {
            float* const* pair = pairs[v];
            x[0][v] = pair[0][f];
            x[1][v] = pair[1][f];
        }
        stepKept(kept, x);
        for (int v = 0; v < n; ++v)
        {
            float* const* pair = pairs[v];
            pair[0][f] = x[0][v];
            pair[1][f] = x[1][v];
        }
    }
}

/** count frames of kept's n voices over their pairs where every tap trails its write by minBack
    or more: each channel alone through renderChannel from channelSpanFrames on, each channel's
    voices as rows through renderVector where the span holds whole vectors of frames; else a
    frame at a time. */
FILTER_LANES_KERNEL void spanOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    bool rowsRun = count >= laneCount;
    for (int ch = 0; ch < 2 && rowsRun; ++ch)
        for (int v = 0; v < n; ++v)
            rowsRun = rowsRun && kept.back[ch][v] >= static_cast<float>(minBack);
    if (!rowsRun)
    {
        framesOfKept(kept, pairs, n, count);
        return;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        Row rows[laneCount];
        for (int v = 0; v < n; ++v)
        {
            Row& r = rows[v];
            r.values[tapFraction] = kept.fraction[ch][v];
            r.values[delayedSample] = kept.delayed[ch][v];
            r.values[feedbackGain] = kept.gain[ch][v];
            r.values[wetMix] = kept.wet[ch][v];
            for (int k = wetMix + 1; k < numValues; ++k)
                r.values[k] = 0.0f;
            r.io = pairs[v][ch];
            r.cells = kept.cells[ch][v];
            r.length = static_cast<std::int32_t>(kept.length[ch][v]);
            r.writePos = static_cast<std::int32_t>(kept.writePos[ch][v]);
            r.back = static_cast<std::int32_t>(kept.back[ch][v]);
        }
        if (count >= channelSpanFrames)
            for (int v = 0; v < n; ++v)
                renderChannel(rows[v], rows[v].io, rows[v].io, count);
        else
            renderVector(rows, n, count);
        for (int v = 0; v < n; ++v)
        {
            kept.writePos[ch][v] = static_cast<float>(rows[v].writePos);
            kept.delayed[ch][v] = rows[v].values[delayedSample];
        }
    }
}

/** The write positions and the samples read last of kept's n voices back into their rows. */
inline void leaveRows(const KeptLanes& kept, KeptVoice* voices, int n) noexcept
{
    for (int v = 0; v < n; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            voices[v].rows[ch].writePos = static_cast<std::int32_t>(kept.writePos[ch][v]);
            voices[v].rows[ch].values[delayedSample] = kept.delayed[ch][v];
        }
}
#endif

/** n rows in vectors of laneCount. */
void renderRows(Row* rows, int n, int count) noexcept
{
    for (int first = 0; first < n; first += laneCount)
        renderVector(rows + first, std::min(laneCount, n - first), count);
}
} // namespace
} // namespace Znt::Filter::AllpassLanes
