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
#include <cstdint>

namespace Znt::Filter::Sh101Lanes
{
namespace
{
using Tolvane::Dsp::RateBand;

inline constexpr int chunkFrames = 64;

/** FastRandom's recurrence on the low 32 bits of laneCount states side by side. */
using Draws = xsimd::batch<std::uint32_t, LaneArch>;
using DrawBits = xsimd::batch<std::int32_t, LaneArch>;
static_assert(static_cast<int>(Draws::size) == laneCount, "one generator a lane");
inline constexpr auto drawMultiplier = static_cast<std::uint32_t>(Tolvane::Dsp::FastRandom::multiplier);
inline constexpr auto drawIncrement = static_cast<std::uint32_t>(Tolvane::Dsp::FastRandom::increment);

/** FastRandom's step taken count times as one: state × multiplier + increment (modulo 2^64). */
struct DrawJump
{
    std::uint64_t multiplier = 1;
    std::uint64_t increment = 0;
};
inline DrawJump drawJumpOf(int count) noexcept
{
    DrawJump jump;
    std::uint64_t a = Tolvane::Dsp::FastRandom::multiplier; // the step 2^k times as one
    std::uint64_t c = Tolvane::Dsp::FastRandom::increment;
    for (auto k = static_cast<unsigned>(count); k != 0; k >>= 1)
    {
        if ((k & 1u) != 0)
        {
            jump.multiplier *= a;
            jump.increment = jump.increment * a + c;
        }
        c *= a + 1;
        a *= a;
    }
    return jump;
}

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
    // The draws' recurrence keeps bits 0-31 to itself, so the lanes step just those, one voice's
    // generator a lane; each full state moves on by the span's frames at the end.
    const Lanes noiseScale = f[at(offsetof(Voice, noise))];
    alignas(laneAlign) std::uint32_t low[laneCount] = {};
    for (int v = 0; v < n; ++v)
        low[v] = static_cast<std::uint32_t>(voices[v].random);
    Draws draws = Draws::load_aligned(low);
    // One frame's noise of each lane: FastRandom::next16 − 32768, as a float, times the scale.
    const auto nextNoise = [&] {
        draws = draws * Draws(drawMultiplier) + Draws(drawIncrement);
        return xsimd::to_float(xsimd::bitwise_cast<DrawBits>(draws >> 16) - DrawBits(32768)) * noiseScale;
    };

    alignas(laneAlign) static constexpr float silence[chunkFrames] = {};
    alignas(laneAlign) float sink[chunkFrames];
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
                const Lanes d = nextNoise(); // one draw a frame, shared by both channels
                for (int ch = 0; ch < 2; ++ch)
                    x[ch][f] = step(ch, x[ch][f], d);
            }
            storeFrames(out[0], i, x[0]);
            storeFrames(out[1], i, x[1]);
        }
        for (; i < frames; ++i)
        {
            const Lanes d = nextNoise();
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
    const DrawJump jump = drawJumpOf(count);
    for (int v = 0; v < n; ++v)
        voices[v].random = voices[v].random * jump.multiplier + jump.increment;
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
