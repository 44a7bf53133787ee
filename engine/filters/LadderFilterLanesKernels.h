#pragma once

// The Darnex Moog ladder voices' lane kernels in this translation unit's vector form
// (FilterLanes.h): included once by LadderFilterLanes.cpp (SSE2) and once by
// LadderFilterLanesAvx.cpp (AVX).

#include "engine/filters/FilterLanes.h"
#include "engine/filters/LadderFilterLanes.h"
#include "engine/filters/dsp/DarnexCores.h"
#include "engine/filters/dsp/SoftCeiling.h"

#include <algorithm>

namespace Znt::Filter::LadderLanes
{
namespace
{
inline constexpr int chunkFrames = 64;

/** Up to laneCount voices (n of them) over count frames, each channel a vector; idle lanes run on
    silence with zero values and write to a sink. */
template <int Mode>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
    // The values of every lane, a vector each, through transposes of laneCount of them at a time.
    alignas(laneAlign) static constexpr float idle[numValues] = {};
    Lanes values[numValues];
    const float* rows[laneCount];
    for (int v = 0; v < laneCount; ++v)
        rows[v] = v < n ? voices[v].values : idle;
    for (int at = 0; at < numValues; at += laneCount)
    {
        Lanes t[laneCount];
        loadFrames(rows, at, t);
        std::copy(t, t + laneCount, values + at);
    }
    const Darnex2::MoogLaneCoefficients<Lanes> q{values[feedbackK],
                                                 values[stageA],
                                                 values[normalN],
                                                 values[stageA4],
                                                 values[inputGain],
                                                 {values[coefficientFirst], values[coefficientFirst + 1], values[coefficientFirst + 2],
                                                  values[coefficientFirst + 3]}};
    const Lanes gain = values[dcGain];
    const Lanes wet = values[mix];
    Lanes z[2][4];
    Lanes mean[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int s = 0; s < 4; ++s)
            z[ch][s] = values[stateFirst + 2 * s + ch];
        mean[ch] = values[meanFirst + ch];
    }

    alignas(laneAlign) static constexpr float silence[chunkFrames] = {};
    alignas(laneAlign) float sink[chunkFrames];
    const float knee = Tolvane::Dsp::filterOutputKnee;
    // One frame of a channel: the ladder, the blocker, the limiter beyond the knee, the mix.
    const auto step = [&](int ch, Lanes x) {
        const Lanes filtered = Darnex2::moogLadderStep<Mode>(z[ch], q, x);
        Lanes y = filtered - mean[ch];
        mean[ch] = mean[ch] + gain * y;
        y = limitBeyondKnee(y, knee);
        return x + wet * (y - x);
    };

    for (int done = 0; done < count; done += chunkFrames)
    {
        const int frames = std::min(chunkFrames, count - done);
        const float* in[2][laneCount];
        float* out[2][laneCount];
        for (int v = 0; v < laneCount; ++v)
        {
            const bool live = v < n;
            in[0][v] = live ? voices[v].left + done : silence;
            in[1][v] = live ? voices[v].right + done : silence;
            out[0][v] = live ? voices[v].left + done : sink;
            out[1][v] = live ? voices[v].right + done : sink;
        }
        int i = 0;
        for (; i + laneCount <= frames; i += laneCount)
        {
            Lanes x[2][laneCount];
            loadFrames(in[0], i, x[0]);
            loadFrames(in[1], i, x[1]);
            for (int f = 0; f < laneCount; ++f)
            {
                x[0][f] = step(0, x[0][f]);
                x[1][f] = step(1, x[1][f]);
            }
            storeFrames(out[0], i, x[0]);
            storeFrames(out[1], i, x[1]);
        }
        for (; i < frames; ++i)
        {
            const Lanes l = step(0, loadFrame(in[0], i));
            const Lanes r = step(1, loadFrame(in[1], i));
            storeFrame(out[0], i, l);
            storeFrame(out[1], i, r);
        }
    }

    // States and means back, in the vectors that hold them (the values after them unchanged).
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int s = 0; s < 4; ++s)
            values[stateFirst + 2 * s + ch] = z[ch][s];
        values[meanFirst + ch] = mean[ch];
    }
    alignas(laneAlign) float unused[numValues];
    float* back[laneCount];
    for (int v = 0; v < laneCount; ++v)
        back[v] = v < n ? voices[v].values : unused;
    for (int at = 0; at < feedbackK; at += laneCount)
    {
        Lanes t[laneCount];
        std::copy(values + at, values + at + laneCount, t);
        storeFrames(back, at, t);
    }
}

/** n voices in vectors of laneCount. */
template <int Mode>
void renderVoices(Voice* voices, int n, int count) noexcept
{
    for (int first = 0; first < n; first += laneCount)
        renderVector<Mode>(voices + first, std::min(laneCount, n - first), count);
}

inline Kernel kernelFor(int mode) noexcept
{
    static constexpr Kernel kernels[8] = {&renderVoices<0>, &renderVoices<1>, &renderVoices<2>, &renderVoices<3>,
                                          &renderVoices<4>, &renderVoices<5>, &renderVoices<6>, &renderVoices<7>};
    return kernels[mode & 7];
}
} // namespace
} // namespace Znt::Filter::LadderLanes
