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
        // One frame row by row: the voice's steps through its cursor and both ceilings.
        alignas(laneAlign) float d[laneCount];
        delayed.store_aligned(d);
        for (int v = 0; v < n; ++v)
        {
            Row& r = rows[v];
            const float x = r.io[i];
            // Within its knee each ceiling passes its input unchanged.
            float w = x - r.values[feedbackGain] * d[v];
            if (std::fabs(w) > loopKnee) [[unlikely]]
                ceilLaneValues(&w, 1);
            r.cells[r.writePos] = w;
            if (++r.writePos >= r.length)
                r.writePos = 0;
            std::int32_t a = r.writePos - r.back;
            if (a < 0)
                a += r.length;
            const std::int32_t b = a + 1 >= r.length ? a + 1 - r.length : a + 1;
            d[v] = r.cells[a] + (r.cells[b] - r.cells[a]) * r.values[tapFraction];
            float y = r.values[feedbackGain] * w + d[v];
            if (std::fabs(y) > Tolvane::Dsp::filterOutputKnee) [[unlikely]]
                limitLaneValues(&y, 1);
            r.io[i] = x + (y - x) * r.values[wetMix];
        }
        delayed = Lanes::load_aligned(d);
        ++i;
    }

    alignas(laneAlign) float d[laneCount];
    delayed.store_aligned(d);
    for (int v = 0; v < n; ++v)
        rows[v].values[delayedSample] = d[v];
}

#if FILTER_LANES_AVX
// The kept form (KeptLanes: one vector of eight lanes a channel) ----
static_assert(laneCount == maxVoices, "a kept set's channel fills one vector");

/** keep: n voices' rows into kept; idle lanes hold zeros (no cells: frame never reaches them). */
inline void keepRows(const KeptVoice* voices, int n, KeptLanes& kept) noexcept
{
    kept = KeptLanes{};
    for (int v = 0; v < n; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            const Row& r = voices[v].rows[ch];
            kept.fraction[ch][v] = r.values[tapFraction];
            kept.delayed[ch][v] = r.values[delayedSample];
            kept.gain[ch][v] = r.values[feedbackGain];
            kept.wet[ch][v] = r.values[wetMix];
            kept.cells[ch][v] = r.cells;
            kept.length[ch][v] = r.length;
            kept.writePos[ch][v] = r.writePos;
            kept.back[ch][v] = r.back;
        }
}

/** One frame of kept's n voices from and into pairs[v][0][0] and pairs[v][1][0]: the steps of
    renderVector's frame row by row, the arithmetic of each channel's eight voices in one vector. */
FILTER_LANES_KERNEL void frameOfKept(KeptLanes& kept, float** const* pairs, int n) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        alignas(laneAlign) float x[laneCount] = {};
        for (int v = 0; v < n; ++v)
            x[v] = pairs[v][ch][0];
        const Lanes in = Lanes::load_aligned(x);
        const Lanes g = Lanes::load_aligned(kept.gain[ch]);
        const Lanes w = ceilBeyondKnee(in - g * Lanes::load_aligned(kept.delayed[ch]));
        alignas(laneAlign) float written[laneCount];
        w.store_aligned(written);
        // The write, then the tap's two reads, through each voice's own line.
        alignas(laneAlign) float earlier[laneCount] = {};
        alignas(laneAlign) float later[laneCount] = {};
        for (int v = 0; v < n; ++v)
        {
            float* const cells = kept.cells[ch][v];
            const std::int32_t length = kept.length[ch][v];
            std::int32_t at = kept.writePos[ch][v];
            cells[at] = written[v];
            if (++at >= length)
                at = 0;
            kept.writePos[ch][v] = at;
            std::int32_t a = at - kept.back[ch][v];
            if (a < 0)
                a += length;
            const std::int32_t b = a + 1 >= length ? a + 1 - length : a + 1;
            earlier[v] = cells[a];
            later[v] = cells[b];
        }
        const Lanes e = Lanes::load_aligned(earlier);
        const Lanes d = e + (Lanes::load_aligned(later) - e) * Lanes::load_aligned(kept.fraction[ch]);
        d.store_aligned(kept.delayed[ch]);
        const Lanes y = limitBeyondKnee(g * w + d, Tolvane::Dsp::filterOutputKnee);
        (in + (y - in) * Lanes::load_aligned(kept.wet[ch])).store_aligned(x);
        for (int v = 0; v < n; ++v)
            pairs[v][ch][0] = x[v];
    }
}

/** The write positions and the samples read last of kept's n voices back into their rows. */
inline void leaveRows(const KeptLanes& kept, KeptVoice* voices, int n) noexcept
{
    for (int v = 0; v < n; ++v)
        for (int ch = 0; ch < 2; ++ch)
        {
            voices[v].rows[ch].writePos = kept.writePos[ch][v];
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
