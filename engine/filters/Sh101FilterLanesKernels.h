#pragma once

// The SH101 voices' lane kernels in this translation unit's vector form (FilterLanes.h): included
// once by Sh101FilterLanes.cpp (SSE2) and once by Sh101FilterLanesAvx.cpp (AVX).

#include "engine/filters/FilterLanes.h"
#include "engine/filters/Sh101FilterLanes.h"
#include "engine/filters/dsp/Sh101Filter.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "kernel/FastRandom.h"

#include <algorithm>
#include <cstddef>

namespace Znt::Filter::Sh101Lanes
{
namespace
{
using Tolvane::Dsp::RateBand;

inline constexpr int chunkFrames = 64;

/** Up to laneCount voices (n of them) over count frames; idle lanes run on silence with zero
    coefficients and no noise, and write to a sink. */
template <int N, RateBand R>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
    using Core = Olvex::J5M::SH101::Sh101Filter<float, N, false>;
    // Idle lanes read zeros (silence, zero coefficients) and write to a sink.
    alignas(laneAlign) static constexpr float zeros[fieldCount] = {};
    alignas(laneAlign) float sinkFields[fieldCount];
    const float* rows[laneCount];
    float* back[laneCount];
    pointLaneRows(voices, n, zeros, sinkFields, rows, back);
    Lanes f[fieldCount];
    gatherFields(rows, f);
    constexpr auto at = [](std::size_t offset) { return static_cast<int>(offset / sizeof(float)); };
    const Lanes a = f[at(offsetof(Voice, a))], b = f[at(offsetof(Voice, b))], c = f[at(offsetof(Voice, c))];
    const Lanes weight = f[at(offsetof(Voice, weight))];
    const Lanes fade = f[at(offsetof(Voice, crossfade))];
    const Lanes dcGain = f[at(offsetof(Voice, dcGain))];
    const Lanes wet = f[at(offsetof(Voice, mix))];
    Tolvane::Dsp::SvfVoiceLanes<Lanes> state[2];
    Lanes mean[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        Lanes* fields[7] = {&state[ch].s1, &state[ch].s2, &state[ch].t1, &state[ch].t2, &state[ch].fb, &state[ch].fbBefore, &state[ch].change};
        for (int i = 0; i < 7; ++i)
            *fields[i] = f[at(offsetof(Voice, state)) + 2 * i + ch];
        mean[ch] = f[at(offsetof(Voice, dcMean)) + ch];
    }
    Tolvane::Dsp::FastRandom draws[laneCount];
    for (int v = 0; v < n; ++v)
        draws[v].state = voices[v].random;

    alignas(laneAlign) static constexpr float silence[chunkFrames] = {};
    alignas(laneAlign) float sink[chunkFrames];
    alignas(laneAlign) float noise[laneCount][chunkFrames];
    const float knee = Tolvane::Dsp::filterOutputKnee;
    // One frame of a channel: the input gain and noise, the core, the output gain, the blocker,
    // the limiter beyond the knee, the mix.
    const auto step = [&](int ch, Lanes x, Lanes nz) {
        const Lanes dry = (x + Lanes(1e-18f)) - Lanes(1e-18f);
        const Lanes u = Lanes(inputGain) * dry + nz;
        const Lanes filtered = Core::template processVoiceLanes<R>(state[ch], a, b, c, weight, u, saturatorWidth, saturatorInverse, fade);
        Lanes y = Lanes(outputGain) * filtered - mean[ch];
        mean[ch] = mean[ch] + dcGain * y;
        y = limitBeyondKnee(y, knee);
        return dry + (y - dry) * wet;
    };

    for (int done = 0; done < count; done += chunkFrames)
    {
        const int frames = std::min(chunkFrames, count - done);
        // Each voice's draws for the chunk, one per frame shared by both channels.
        for (int v = 0; v < n; ++v)
        {
            const float scale = voices[v].noise;
            for (int i = 0; i < frames; ++i)
                noise[v][i] = static_cast<float>(static_cast<std::int32_t>(draws[v].next16()) - 32768) * scale;
        }
        const float* in[2][laneCount];
        const float* nz[laneCount];
        float* out[2][laneCount];
        for (int v = 0; v < laneCount; ++v)
        {
            const bool live = v < n;
            in[0][v] = live ? voices[v].left + done : silence;
            in[1][v] = live ? voices[v].right + done : silence;
            nz[v] = live ? noise[v] : silence;
            out[0][v] = live ? voices[v].left + done : sink;
            out[1][v] = live ? voices[v].right + done : sink;
        }
        int i = 0;
        for (; i + laneCount <= frames; i += laneCount)
        {
            Lanes x[2][laneCount];
            Lanes d[laneCount];
            loadFrames(in[0], i, x[0]);
            loadFrames(in[1], i, x[1]);
            loadFrames(nz, i, d);
            for (int f = 0; f < laneCount; ++f)
                for (int ch = 0; ch < 2; ++ch)
                    x[ch][f] = step(ch, x[ch][f], d[f]);
            storeFrames(out[0], i, x[0]);
            storeFrames(out[1], i, x[1]);
        }
        for (; i < frames; ++i)
        {
            const Lanes d = loadFrame(nz, i);
            Lanes y[2];
            for (int ch = 0; ch < 2; ++ch)
                y[ch] = step(ch, loadFrame(in[ch], i), d);
            storeFrame(out[0], i, y[0]);
            storeFrame(out[1], i, y[1]);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const Lanes* fields[7] = {&state[ch].s1, &state[ch].s2, &state[ch].t1, &state[ch].t2, &state[ch].fb, &state[ch].fbBefore, &state[ch].change};
        for (int i = 0; i < 7; ++i)
            f[at(offsetof(Voice, state)) + 2 * i + ch] = *fields[i];
        f[at(offsetof(Voice, dcMean)) + ch] = mean[ch];
    }
    scatterFields(back, f, at(offsetof(Voice, dcMean)) + 2);
    for (int v = 0; v < n; ++v)
        voices[v].random = draws[v].state;
}

/** n voices in vectors of laneCount. */
template <int N, RateBand R>
void renderVoices(Voice* voices, int n, int count) noexcept
{
    for (int first = 0; first < n; first += laneCount)
        renderVector<N, R>(voices + first, std::min(laneCount, n - first), count);
}

template <int N>
Kernel kernelOf(RateBand band) noexcept
{
    switch (band)
    {
    case RateBand::below: return &renderVoices<N, RateBand::below>;
    case RateBand::above: return &renderVoices<N, RateBand::above>;
    default: return &renderVoices<N, RateBand::reference>;
    }
}

inline Kernel kernelFor(int oversampling, RateBand band) noexcept
{
    return oversampling == 4 ? kernelOf<4>(band) : oversampling == 2 ? kernelOf<2>(band) : kernelOf<1>(band);
}
} // namespace
} // namespace Znt::Filter::Sh101Lanes
