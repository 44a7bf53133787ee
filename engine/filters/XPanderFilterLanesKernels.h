#pragma once

// The XPander voices' lane kernels in this translation unit's vector form (FilterLanes.h):
// included once by XPanderFilterLanes.cpp (SSE2) and once by XPanderFilterLanesAvx.cpp (AVX).

#include "engine/filters/FilterLanes.h"
#include "engine/filters/XPanderFilterLanes.h"
#include "engine/filters/dsp/XPanderFilter.h"

#include <algorithm>

namespace Znt::Filter::XPanderLanes
{
namespace
{
inline constexpr int chunkFrames = 64;

/** Up to laneCount voices (n of them) over count frames; idle lanes run on silence with zero
    coefficients and write to a sink. */
template <int P, int N, int First>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
    // The voices' core: its prewarp form only shapes the coefficients, which the voices bring.
    using Core = Tolvane::Dsp::XPanderFilter<P, 0, N, VSimd<float, 2>>;
    constexpr int registers = P == 2 ? 5 : 10;
    const auto gather = [&](auto field) {
        alignas(laneAlign) float x[laneCount] = {};
        for (int v = 0; v < n; ++v)
            x[v] = field(voices[v]);
        return Lanes::load_aligned(x);
    };
    const Lanes g = gather([](const Voice& v) { return v.g; });
    const Lanes oneMinusG = gather([](const Voice& v) { return v.oneMinusG; });
    const Lanes k = gather([](const Voice& v) { return v.k; });
    const Lanes norm = gather([](const Voice& v) { return v.n; });
    const Lanes inputGain = gather([](const Voice& v) { return v.inputGain; });
    const Lanes dcGain = gather([](const Voice& v) { return v.dcGain; });
    const Lanes wet = gather([](const Voice& v) { return v.mix; });
    Lanes w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = gather([i](const Voice& v) { return v.weights[i]; });
    Lanes s[2][4];
    Lanes z[2][10];
    Lanes mean[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 4; ++i)
            s[ch][i] = gather([ch, i](const Voice& v) { return v.stages[ch][i]; });
        for (int i = 0; i < registers; ++i)
            z[ch][i] = gather([ch, i](const Voice& v) { return v.registers[ch][i]; });
        mean[ch] = gather([ch](const Voice& v) { return v.dcMean[ch]; });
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
            const Lanes filtered = Core::template processLanes<First>(sLocal, zLocal, x * inputGain, g, oneMinusG, k, norm, w);
            const Lanes y = filtered - m;
            m = m + dcGain * y;
            return x + (y - x) * wet;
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
                float* row = live ? (ch == 0 ? voices[v].left : voices[v].right) + done : sink;
                in[v] = live ? row : silence;
                out[v] = row;
            }
            renderChannel(s[ch], z[ch], mean[ch], in, out, frames);
        }
    }

    const auto scatter = [&](Lanes x, auto field) {
        alignas(laneAlign) float a[laneCount];
        x.store_aligned(a);
        for (int v = 0; v < n; ++v)
            field(voices[v]) = a[v];
    };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 4; ++i)
            scatter(s[ch][i], [ch, i](Voice& v) -> float& { return v.stages[ch][i]; });
        for (int i = 0; i < registers; ++i)
            scatter(z[ch][i], [ch, i](Voice& v) -> float& { return v.registers[ch][i]; });
        scatter(mean[ch], [ch](Voice& v) -> float& { return v.dcMean[ch]; });
    }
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
} // namespace
} // namespace Znt::Filter::XPanderLanes
