#pragma once

// The XPander voices' lane kernels in this translation unit's vector form (FilterLanes.h):
// included once by XPanderFilterLanes.cpp (SSE2) and once by XPanderFilterLanesAvx.cpp (AVX).

#include "engine/filters/FilterLanes.h"
#include "engine/filters/XPanderFilterLanes.h"
#include "engine/filters/dsp/XPanderFilter.h"

#include <algorithm>
#include <cstddef>

namespace Znt::Filter::XPanderLanes
{
namespace
{
inline constexpr int chunkFrames = 64;

/** The floats a render changes: stage states, registers and means. */
inline constexpr int changedFields = static_cast<int>(offsetof(Voice, dcMean) / sizeof(float)) + 2;

/** The values a voice's frames read and never change, a vector each. */
struct Values
{
    Lanes g, oneMinusG, k, norm, inputGain, dcGain, wet;
    Lanes w[5];
};
/** Values from fields (field(i), the vector of float i). */
template <typename Field>
[[gnu::always_inline]] inline Values valuesOf(Field field) noexcept
{
    constexpr auto at = [](std::size_t offset) { return static_cast<int>(offset / sizeof(float)); };
    Values q;
    q.g = field(at(offsetof(Voice, g)));
    q.oneMinusG = field(at(offsetof(Voice, oneMinusG)));
    q.k = field(at(offsetof(Voice, k)));
    q.norm = field(at(offsetof(Voice, n)));
    q.inputGain = field(at(offsetof(Voice, inputGain)));
    q.dcGain = field(at(offsetof(Voice, dcGain)));
    q.wet = field(at(offsetof(Voice, mix)));
    for (int i = 0; i < 5; ++i)
        q.w[i] = field(at(offsetof(Voice, weights)) + i);
    return q;
}

/** count frames of up to laneCount voices (n of them) on their fields (field(i), the vector of
    float i), from and into their channels left[v] and right[v]; the states, registers and means
    move on, to put(i, vector). Idle lanes run on silence and write to a sink. */
template <int P, int N, int First, typename Field, typename Put>
[[gnu::always_inline]] inline void renderFields(Field field, Put put, float* const* left, float* const* right, int n, int count) noexcept
{
    // The voices' core: its prewarp form only shapes the coefficients, which the voices bring.
    using Core = Tolvane::Dsp::XPanderFilter<P, 0, N, VSimd<float, 2>>;
    constexpr int registers = P == 2 ? 5 : 10;
    constexpr auto at = [](std::size_t offset) { return static_cast<int>(offset / sizeof(float)); };
    const Values q = valuesOf(field);
    Lanes s[2][4];
    Lanes z[2][10];
    Lanes mean[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 4; ++i)
            s[ch][i] = field(at(offsetof(Voice, stages)) + 2 * i + ch);
        for (int i = 0; i < registers; ++i)
            z[ch][i] = field(at(offsetof(Voice, registers)) + 2 * i + ch);
        mean[ch] = field(at(offsetof(Voice, dcMean)) + ch);
    }

    alignas(laneAlign) static constexpr float silence[chunkFrames] = {};
    alignas(laneAlign) float sink[chunkFrames];
    // One channel over a piece: the core, the blocker, the mix. The channels are independent, so
    // running one after the other keeps a single channel's states in registers.
    const auto renderChannel = [&](Lanes (&st)[4], Lanes* zr, Lanes& dc, const float* const* in, float* const* out, int frames) {
        Lanes sLocal[4] = {st[0], st[1], st[2], st[3]};
        Lanes zLocal[registers];
        for (int r = 0; r < registers; ++r)
            zLocal[r] = zr[r];
        Lanes m = dc;
        const auto step = [&](Lanes x) {
            const Lanes filtered = Core::template processLanes<First>(sLocal, zLocal, x * q.inputGain, q.g, q.oneMinusG, q.k, q.norm, q.w);
            const Lanes y = Tolvane::Dsp::DcBlocker<Lanes>::step(filtered, m, q.dcGain);
            return x + (y - x) * q.wet;
        };
        int i = 0;
        for (; i + laneCount <= frames; i += laneCount)
        {
            Lanes x[laneCount];
            loadFrames(in, i, x);
            for (int f = 0; f < laneCount; ++f)
                x[f] = step(x[f]);
            storeFrames(out, i, x);
        }
        for (; i < frames; ++i)
            storeFrame(out, i, step(loadFrame(in, i)));
        for (int j = 0; j < 4; ++j)
            st[j] = sLocal[j];
        for (int r = 0; r < registers; ++r)
            zr[r] = zLocal[r];
        dc = m;
    };

    for (int done = 0; done < count; done += chunkFrames)
    {
        const int frames = std::min(chunkFrames, count - done);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* in[laneCount];
            float* out[laneCount];
            for (int v = 0; v < laneCount; ++v)
            {
                const bool live = v < n;
                float* row = live ? (ch == 0 ? left[v] : right[v]) + done : sink;
                in[v] = live ? row : silence;
                out[v] = row;
            }
            renderChannel(s[ch], z[ch], mean[ch], in, out, frames);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 4; ++i)
            put(at(offsetof(Voice, stages)) + 2 * i + ch, s[ch][i]);
        for (int i = 0; i < registers; ++i)
            put(at(offsetof(Voice, registers)) + 2 * i + ch, z[ch][i]);
        put(at(offsetof(Voice, dcMean)) + ch, mean[ch]);
    }
}

#if FILTER_LANES_AVX
// The kept form (KeptLanes: one vector of eight lanes) ----
static_assert(laneCount == maxVoices, "a kept set of voices fills one vector");

/** keep: n voices' fields into kept. */
FILTER_LANES_KERNEL inline void keepVector(const Voice* voices, int n, KeptLanes& kept) noexcept
{
    keepFields<fieldCount>(voices, n, kept);
}

/** One frame of kept's voices in x, as renderVector renders a frame. */
template <int P, int N, int First>
FILTER_LANES_KERNEL void frameOfKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    using Core = Tolvane::Dsp::XPanderFilter<P, 0, N, VSimd<float, 2>>;
    constexpr int registers = P == 2 ? 5 : 10;
    constexpr auto at = [](std::size_t offset) { return static_cast<int>(offset / sizeof(float)); };
    const auto field = [&](int i) { return Lanes::load_aligned(kept.fields[i]); };
    const Values q = valuesOf(field);
    for (int ch = 0; ch < 2; ++ch)
    {
        Lanes s[4];
        Lanes z[registers];
        for (int i = 0; i < 4; ++i)
            s[i] = field(at(offsetof(Voice, stages)) + 2 * i + ch);
        for (int i = 0; i < registers; ++i)
            z[i] = field(at(offsetof(Voice, registers)) + 2 * i + ch);
        Lanes m = field(at(offsetof(Voice, dcMean)) + ch);
        const Lanes in = Lanes::load_aligned(x[ch]);
        const Lanes filtered = Core::template processLanes<First>(s, z, in * q.inputGain, q.g, q.oneMinusG, q.k, q.norm, q.w);
        const Lanes y = Tolvane::Dsp::DcBlocker<Lanes>::step(filtered, m, q.dcGain);
        (in + (y - in) * q.wet).store_aligned(x[ch]);
        for (int i = 0; i < 4; ++i)
            s[i].store_aligned(kept.fields[at(offsetof(Voice, stages)) + 2 * i + ch]);
        for (int i = 0; i < registers; ++i)
            z[i].store_aligned(kept.fields[at(offsetof(Voice, registers)) + 2 * i + ch]);
        m.store_aligned(kept.fields[at(offsetof(Voice, dcMean)) + ch]);
    }
}

/** count frames of kept's n voices over their pairs, as renderVector renders them. */
template <int P, int N, int First>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    float* left[laneCount];
    float* right[laneCount];
    pointKeptPairs(pairs, n, left, right);
    renderFields<P, N, First>(keptField(kept), putKeptField(kept), left, right, n, count);
}

/** The states, registers and means of kept's n voices back into voices. */
FILTER_LANES_KERNEL inline void leaveVector(const KeptLanes& kept, Voice* voices, int n) noexcept
{
    leaveFields<fieldCount, changedFields>(kept, voices, n);
}
#endif

/** Up to laneCount voices (n of them) over count frames; idle lanes run on silence with zero
    coefficients and write to a sink. */
template <int P, int N, int First>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
#if FILTER_LANES_AVX
    KeptLanes kept;
    keepVector(voices, n, kept);
    spanOverVoices(kept, voices, n, count, &spanOfKept<P, N, First>);
    leaveVector(kept, voices, n);
#else
    renderGathered<fieldCount, changedFields>(voices, n, [&](Lanes (&f)[fieldCount], float* const* left, float* const* right) {
        renderFields<P, N, First>([&](int i) { return f[i]; }, [&](int i, Lanes x) { f[i] = x; }, left, right, n, count);
    });
#endif
}

/** n voices in vectors of laneCount. */
template <int P, int N, int First>
void renderVoices(Voice* voices, int n, int count) noexcept
{
    for (int first = 0; first < n; first += laneCount)
        renderVector<P, N, First>(voices + first, std::min(laneCount, n - first), count);
}

template <int P, int N>
Kernel kernelOf(int first) noexcept
{
    switch (first)
    {
    case 1: return &renderVoices<P, N, 1>;
    case 2: return &renderVoices<P, N, 2>;
    case 3: return &renderVoices<P, N, 3>;
    case 4: return &renderVoices<P, N, 4>;
    default: return &renderVoices<P, N, 0>;
    }
}

template <int P>
Kernel kernelOf(int saturator, int first) noexcept
{
    return saturator == 0 ? kernelOf<P, 0>(first) : saturator == 1 ? kernelOf<P, 1>(first) : kernelOf<P, 2>(first);
}

inline Kernel kernelFor(int oversampling, int saturator, int first) noexcept
{
    return oversampling == 4 ? kernelOf<4>(saturator, first) : kernelOf<2>(saturator, first);
}
#if FILTER_LANES_AVX
template <int P, int N, int First>
KeptKernels keptKernelsOf() noexcept
{
    return {&keepVector, &frameOfKept<P, N, First>, &spanOfKept<P, N, First>, &leaveVector};
}

template <int P, int N>
KeptKernels keptKernelsOf(int first) noexcept
{
    switch (first)
    {
    case 1: return keptKernelsOf<P, N, 1>();
    case 2: return keptKernelsOf<P, N, 2>();
    case 3: return keptKernelsOf<P, N, 3>();
    case 4: return keptKernelsOf<P, N, 4>();
    default: return keptKernelsOf<P, N, 0>();
    }
}

template <int P>
KeptKernels keptKernelsOf(int saturator, int first) noexcept
{
    return saturator == 0 ? keptKernelsOf<P, 0>(first) : saturator == 1 ? keptKernelsOf<P, 1>(first) : keptKernelsOf<P, 2>(first);
}

inline KeptKernels keptKernelsFor(int oversampling, int saturator, int first) noexcept
{
    return oversampling == 4 ? keptKernelsOf<4>(saturator, first) : keptKernelsOf<2>(saturator, first);
}
#endif
} // namespace
} // namespace Znt::Filter::XPanderLanes
