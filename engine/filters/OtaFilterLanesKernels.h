#pragma once

// The OTA voices' lane kernels in this translation unit's vector form (FilterLanes.h): included
// once by OtaFilterLanes.cpp (SSE2) and once by OtaFilterLanesAvx.cpp (AVX).

#include "engine/filters/FilterLanes.h"
#include "engine/filters/OtaFilterLanes.h"
#include "engine/filters/dsp/SoftCeiling.h"

#include <algorithm>
#include <cstddef>

namespace Znt::Filter::OtaLanes
{
namespace
{
using Tolvane::Dsp::RateBand;
using Tolvane::Dsp::SvfMode;

inline constexpr int chunkFrames = 64;

constexpr int fieldAt(std::size_t offset) noexcept
{
    return static_cast<int>(offset / sizeof(float));
}
/** The floats of each lane that a render changes: the core's states and the blocker's means. */
inline constexpr int changedFields = fieldAt(offsetof(Voice, dcMean)) + 2;

/** The slope as the loops take it at run time: true in every lane for 24 dB, false for 12 dB. */
using SlopeMask = xsimd::batch_bool<float, LaneArch>;

/** One frame of a channel at the slope slope24: the core, the blocker, the limiter beyond the
    knee, the mix. */
template <int N, SvfMode M, RateBand R>
[[gnu::always_inline]] inline Lanes stepChannel(Tolvane::Dsp::SvfVoiceLanes<Lanes>& state, const Tolvane::Dsp::SvfVoiceCoefficients<Lanes>& q,
                                                Lanes& mean, Lanes dcGain, Lanes wet, Lanes x, SlopeMask slope24) noexcept
{
    using Core = Tolvane::Dsp::DualSvfWithFeedback<float, N, true>;
    const Lanes filtered = Core::template processVoiceLanesAtSlope<M, R>(state, q, x, [slope24](Lanes one, Lanes two) { return xsimd::select(slope24, two, one); });
    Lanes y = Tolvane::Dsp::DcBlocker<Lanes>::step(filtered, mean, dcGain);
    y = limitBeyondKnee(y, Tolvane::Dsp::filterOutputKnee);
    return x + (y - x) * wet;
}

/** count frames of up to laneCount voices (n of them) on their fields (field(i), the vector of
    float i), from and into their channels left[v] and right[v] (the mono path reads the left and
    writes its output to both), at the slope slope24; the states and means move on, to put(i,
    vector). Idle lanes run on silence and write to a sink. */
template <int N, SvfMode M, bool Mono, RateBand R, typename Field, typename Put>
[[gnu::always_inline]] inline void renderFields(Field field, Put put, float* const* left, float* const* right, int n, int count, SlopeMask slope24) noexcept
{
    constexpr int channels = Mono ? 1 : 2;
    constexpr auto at = [](std::size_t offset) { return static_cast<int>(offset / sizeof(float)); };
    const Tolvane::Dsp::SvfVoiceCoefficients<Lanes> q{field(at(offsetof(Voice, a))), field(at(offsetof(Voice, b))),     field(at(offsetof(Voice, c))),
                                                       field(at(offsetof(Voice, k))), field(at(offsetof(Voice, delay))), field(at(offsetof(Voice, squash)))};
    const Lanes dcGain = field(at(offsetof(Voice, dcGain)));
    const Lanes wet = field(at(offsetof(Voice, mix)));
    Tolvane::Dsp::SvfVoiceLanes<Lanes> state[channels];
    Lanes mean[channels];
    for (int ch = 0; ch < channels; ++ch)
    {
        Lanes* fields[7] = {&state[ch].s1, &state[ch].s2, &state[ch].t1, &state[ch].t2, &state[ch].fb, &state[ch].fbBefore, &state[ch].change};
        for (int i = 0; i < 7; ++i)
            *fields[i] = field(at(offsetof(Voice, state)) + 2 * i + ch);
        mean[ch] = field(at(offsetof(Voice, dcMean)) + ch);
    }

    alignas(laneAlign) static constexpr float silence[chunkFrames] = {};
    alignas(laneAlign) float sink[chunkFrames];
    const auto step = [&](int ch, Lanes x) { return stepChannel<N, M, R>(state[ch], q, mean[ch], dcGain, wet, x, slope24); };

    for (int done = 0; done < count; done += chunkFrames)
    {
        const int frames = std::min(chunkFrames, count - done);
        const float* in[channels][laneCount];
        float* out[2][laneCount];
        for (int v = 0; v < laneCount; ++v)
        {
            const bool live = v < n;
            for (int ch = 0; ch < channels; ++ch)
                in[ch][v] = live ? (ch == 0 ? left[v] : right[v]) + done : silence;
            out[0][v] = live ? left[v] + done : sink;
            out[1][v] = live ? right[v] + done : sink;
        }
        int i = 0;
        for (; i + laneCount <= frames; i += laneCount)
        {
            Lanes x[channels][laneCount];
            for (int ch = 0; ch < channels; ++ch)
                loadFrames(in[ch], i, x[ch]);
            for (int f = 0; f < laneCount; ++f)
                for (int ch = 0; ch < channels; ++ch)
                    x[ch][f] = step(ch, x[ch][f]);
            if constexpr (Mono)
            {
                storeFrames(out[0], i, x[0]);
                for (int v = 0; v < n; ++v)
                    std::copy(left[v] + done + i, left[v] + done + i + laneCount, right[v] + done + i);
            }
            else
            {
                storeFrames(out[0], i, x[0]);
                storeFrames(out[1], i, x[1]);
            }
        }
        for (; i < frames; ++i)
        {
            Lanes y[channels];
            for (int ch = 0; ch < channels; ++ch)
                y[ch] = step(ch, loadFrame(in[ch], i));
            storeFrame(out[0], i, y[0]);
            storeFrame(out[1], i, y[channels - 1]);
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const Lanes* fields[7] = {&state[ch].s1, &state[ch].s2, &state[ch].t1, &state[ch].t2, &state[ch].fb, &state[ch].fbBefore, &state[ch].change};
        for (int i = 0; i < 7; ++i)
            put(at(offsetof(Voice, state)) + 2 * i + ch, *fields[i]);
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

/** One frame of kept's voices in x at the slope slope24, as renderVector renders a frame (the
    mono path reads the left and writes its output to both). */
template <int N, SvfMode M, bool Mono, RateBand R>
[[gnu::noinline]] FILTER_LANES_KERNEL void frameOfKeptAt(KeptLanes& kept, KeptFrame& x, SlopeMask slope24) noexcept
{
    constexpr int channels = Mono ? 1 : 2;
    const auto field = [&](std::size_t offset) { return Lanes::load_aligned(kept.fields[fieldAt(offset)]); };
    const Tolvane::Dsp::SvfVoiceCoefficients<Lanes> q{field(offsetof(Voice, a)), field(offsetof(Voice, b)),     field(offsetof(Voice, c)),
                                                       field(offsetof(Voice, k)), field(offsetof(Voice, delay)), field(offsetof(Voice, squash))};
    const Lanes dcGain = field(offsetof(Voice, dcGain));
    const Lanes wet = field(offsetof(Voice, mix));
    for (int ch = 0; ch < channels; ++ch)
    {
        float* rows[7];
        for (int i = 0; i < 7; ++i)
            rows[i] = kept.fields[fieldAt(offsetof(Voice, state)) + 2 * i + ch];
        Tolvane::Dsp::SvfVoiceLanes<Lanes> state;
        Lanes* fields[7] = {&state.s1, &state.s2, &state.t1, &state.t2, &state.fb, &state.fbBefore, &state.change};
        for (int i = 0; i < 7; ++i)
            *fields[i] = Lanes::load_aligned(rows[i]);
        float* meanRow = kept.fields[fieldAt(offsetof(Voice, dcMean)) + ch];
        Lanes mean = Lanes::load_aligned(meanRow);
        stepChannel<N, M, R>(state, q, mean, dcGain, wet, Lanes::load_aligned(x[ch]), slope24).store_aligned(x[ch]);
        for (int i = 0; i < 7; ++i)
            fields[i]->store_aligned(rows[i]);
        mean.store_aligned(meanRow);
    }
    if constexpr (Mono)
        Lanes::load_aligned(x[0]).store_aligned(x[1]);
}

/** count frames of kept's n voices over their pairs at the slope slope24, as renderVector
    renders them. */
template <int N, SvfMode M, bool Mono, RateBand R>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfKeptAt(KeptLanes& kept, float** const* pairs, int n, int count, SlopeMask slope24) noexcept
{
    float* left[laneCount];
    float* right[laneCount];
    pointKeptPairs(pairs, n, left, right);
    renderFields<N, M, Mono, R>(keptField(kept), putKeptField(kept), left, right, n, count, slope24);
}

/** The kept kernels' entries of each slope: one sample loop for both (its slope a select). */
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
void frameOfKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    frameOfKeptAt<N, M, Mono, R>(kept, x, SlopeMask(Slope24));
}
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
void spanOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    spanOfKeptAt<N, M, Mono, R>(kept, pairs, n, count, SlopeMask(Slope24));
}

/** The states and means of kept's n voices back into voices. */
FILTER_LANES_KERNEL inline void leaveVector(const KeptLanes& kept, Voice* voices, int n) noexcept
{
    leaveFields<fieldCount, changedFields>(kept, voices, n);
}
#endif

/** Up to laneCount voices (n of them) over count frames; idle lanes run on silence with zero
    coefficients and write to a sink. In AVX, through the kept form's span; in SSE2, through the
    span of the gathered fields. */
#if FILTER_LANES_AVX
/** (Through span, the kept span of the loop: the one body of every loop.) */
[[gnu::noinline]] FILTER_LANES_KERNEL inline void renderVectorThrough(Voice* voices, int n, int count,
                                                                      void (*span)(KeptLanes&, float** const*, int, int) noexcept) noexcept
{
    KeptLanes kept;
    keepVector(voices, n, kept);
    spanOverVoices(kept, voices, n, count, span);
    leaveVector(kept, voices, n);
}
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
void renderVector(Voice* voices, int n, int count) noexcept
{
    renderVectorThrough(voices, n, count, &spanOfKept<N, M, Slope24, Mono, R>);
}
#else
/** count frames of the voices gathered in f (a vector per float), over their channels, at the
    slope slope24 (one sample loop for both slopes). */
template <int N, SvfMode M, bool Mono, RateBand R>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfFieldsAt(Lanes (&f)[fieldCount], float* const* left, float* const* right, int n, int count,
                                                          SlopeMask slope24) noexcept
{
    renderFields<N, M, Mono, R>([&](int i) { return f[i]; }, [&](int i, Lanes x) { f[i] = x; }, left, right, n, count, slope24);
}
/** (Gathered for span, the loop's span of the gathered fields: one gather and scatter for every
    loop.) */
[[gnu::noinline]] FILTER_LANES_KERNEL inline void renderVectorThrough(Voice* voices, int n, int count, SlopeMask slope24,
                                                                      void (*span)(Lanes (&)[fieldCount], float* const*, float* const*, int, int,
                                                                                   SlopeMask) noexcept) noexcept
{
    renderGathered<fieldCount, changedFields>(voices, n, [&](Lanes (&f)[fieldCount], float* const* left, float* const* right) {
        span(f, left, right, n, count, slope24);
    });
}
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
void renderVector(Voice* voices, int n, int count) noexcept
{
    renderVectorThrough(voices, n, count, SlopeMask(Slope24), &spanOfFieldsAt<N, M, Mono, R>);
}
#endif

/** n voices in vectors of laneCount. */
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
void renderVoices(Voice* voices, int n, int count) noexcept
{
    for (int first = 0; first < n; first += laneCount)
        renderVector<N, M, Slope24, Mono, R>(voices + first, std::min(laneCount, n - first), count);
}

template <int N, SvfMode M, bool Slope24, RateBand R>
Kernel kernelOf(bool mono) noexcept
{
    return mono ? &renderVoices<N, M, Slope24, true, R> : &renderVoices<N, M, Slope24, false, R>;
}

template <int N, SvfMode M, RateBand R>
Kernel kernelOf(bool slope24, bool mono) noexcept
{
    return slope24 ? kernelOf<N, M, true, R>(mono) : kernelOf<N, M, false, R>(mono);
}

template <int N, SvfMode M>
Kernel kernelOf(bool slope24, bool mono, RateBand band) noexcept
{
    switch (band)
    {
    case RateBand::below: return kernelOf<N, M, RateBand::below>(slope24, mono);
    case RateBand::above: return kernelOf<N, M, RateBand::above>(slope24, mono);
    default: return kernelOf<N, M, RateBand::reference>(slope24, mono);
    }
}

template <int N>
Kernel kernelOf(SvfMode mode, bool slope24, bool mono, RateBand band) noexcept
{
    switch (mode)
    {
    case SvfMode::highPass: return kernelOf<N, SvfMode::highPass>(slope24, mono, band);
    case SvfMode::bandPass: return kernelOf<N, SvfMode::bandPass>(slope24, mono, band);
    default: return kernelOf<N, SvfMode::lowPass>(slope24, mono, band);
    }
}

inline Kernel kernelFor(int oversampling, SvfMode mode, bool slope24, bool mono, RateBand band) noexcept
{
    return oversampling == 4   ? kernelOf<4>(mode, slope24, mono, band)
         : oversampling == 2 ? kernelOf<2>(mode, slope24, mono, band)
                             : kernelOf<1>(mode, slope24, mono, band);
}

#if FILTER_LANES_AVX
template <int N, SvfMode M, bool Slope24, bool Mono, RateBand R>
KeptKernels keptKernelsOf() noexcept
{
    return {&keepVector, &frameOfKept<N, M, Slope24, Mono, R>, &spanOfKept<N, M, Slope24, Mono, R>, &leaveVector};
}

template <int N, SvfMode M, RateBand R>
KeptKernels keptKernelsOf(bool slope24, bool mono) noexcept
{
    if (slope24)
        return mono ? keptKernelsOf<N, M, true, true, R>() : keptKernelsOf<N, M, true, false, R>();
    return mono ? keptKernelsOf<N, M, false, true, R>() : keptKernelsOf<N, M, false, false, R>();
}

template <int N, SvfMode M>
KeptKernels keptKernelsOf(bool slope24, bool mono, RateBand band) noexcept
{
    switch (band)
    {
    case RateBand::below: return keptKernelsOf<N, M, RateBand::below>(slope24, mono);
    case RateBand::above: return keptKernelsOf<N, M, RateBand::above>(slope24, mono);
    default: return keptKernelsOf<N, M, RateBand::reference>(slope24, mono);
    }
}

template <int N>
KeptKernels keptKernelsOf(SvfMode mode, bool slope24, bool mono, RateBand band) noexcept
{
    switch (mode)
    {
    case SvfMode::highPass: return keptKernelsOf<N, SvfMode::highPass>(slope24, mono, band);
    case SvfMode::bandPass: return keptKernelsOf<N, SvfMode::bandPass>(slope24, mono, band);
    default: return keptKernelsOf<N, SvfMode::lowPass>(slope24, mono, band);
    }
}

inline KeptKernels keptKernelsFor(int oversampling, SvfMode mode, bool slope24, bool mono, RateBand band) noexcept
{
    return oversampling == 4   ? keptKernelsOf<4>(mode, slope24, mono, band)
         : oversampling == 2 ? keptKernelsOf<2>(mode, slope24, mono, band)
                             : keptKernelsOf<1>(mode, slope24, mono, band);
}
#endif
} // namespace
} // namespace Znt::Filter::OtaLanes
