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

/** One frame of a channel: the ladder, the blocker, the limiter beyond the knee, the mix. */
template <int Mode>
[[gnu::always_inline]] inline Lanes stepChannel(Lanes (&z)[4], const Darnex2::MoogLaneCoefficients<Lanes>& q, Lanes& mean, Lanes gain,
                                                Lanes wet, Lanes x) noexcept
{
    const Lanes filtered = Darnex2::moogLadderStep<Mode>(z, q, x);
    Lanes y = Tolvane::Dsp::DcBlocker<Lanes>::step(filtered, mean, gain);
    y = limitBeyondKnee(y, Tolvane::Dsp::filterOutputKnee);
    return x + wet * (y - x);
}

/** The coefficients of every lane from their values, a vector each. */
template <typename Value>
[[gnu::always_inline]] inline Darnex2::MoogLaneCoefficients<Lanes> coefficientsOf(Value value) noexcept
{
    return {value(feedbackK),
            value(stageA),
            value(normalN),
            value(stageA4),
            value(inputGain),
            {value(coefficientFirst), value(coefficientFirst + 1), value(coefficientFirst + 2), value(coefficientFirst + 3)}};
}

/** count frames of up to laneCount voices (n of them) on their values (value(i), the vector of
    value i), from and into their channels left[v] and right[v]; the states and means move on, to
    put(i, vector). Idle lanes run on silence and write to a sink. */
template <int Mode, typename Value, typename Put>
[[gnu::always_inline]] inline void renderValues(Value value, Put put, float* const* left, float* const* right, int n, int count) noexcept
{
    const Darnex2::MoogLaneCoefficients<Lanes> q = coefficientsOf(value);
    const Lanes gain = value(dcGain);
    const Lanes wet = value(mix);
    Lanes z[2][4];
    Lanes mean[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int s = 0; s < 4; ++s)
            z[ch][s] = value(stateFirst + 2 * s + ch);
        mean[ch] = value(meanFirst + ch);
    }

    renderStereoFrames<chunkFrames>(left, right, n, count, [&](Lanes& l, Lanes& r) {
        l = stepChannel<Mode>(z[0], q, mean[0], gain, wet, l);
        r = stepChannel<Mode>(z[1], q, mean[1], gain, wet, r);
    });

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int s = 0; s < 4; ++s)
            put(stateFirst + 2 * s + ch, z[ch][s]);
        put(meanFirst + ch, mean[ch]);
    }
}

#if FILTER_LANES_AVX
// The kept form (KeptLanes: one vector of eight lanes) ----
static_assert(laneCount == maxVoices, "a kept set of voices fills one vector");

/** keep: n voices' values into kept. */
FILTER_LANES_KERNEL inline void keepVector(const Voice* voices, int n, KeptLanes& kept) noexcept
{
    keepFields<numValues>(voices, n, kept);
}

/** One frame of kept's voices in x, as renderVector renders a frame. */
template <int Mode>
FILTER_LANES_KERNEL void frameOfKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    const Darnex2::MoogLaneCoefficients<Lanes> q = coefficientsOf([&](int i) { return Lanes::load_aligned(kept.fields[i]); });
    const Lanes gain = Lanes::load_aligned(kept.fields[dcGain]);
    const Lanes wet = Lanes::load_aligned(kept.fields[mix]);
    for (int ch = 0; ch < 2; ++ch)
    {
        Lanes z[4];
        for (int s = 0; s < 4; ++s)
            z[s] = Lanes::load_aligned(kept.fields[stateFirst + 2 * s + ch]);
        Lanes mean = Lanes::load_aligned(kept.fields[meanFirst + ch]);
        stepChannel<Mode>(z, q, mean, gain, wet, Lanes::load_aligned(x[ch])).store_aligned(x[ch]);
        for (int s = 0; s < 4; ++s)
            z[s].store_aligned(kept.fields[stateFirst + 2 * s + ch]);
        mean.store_aligned(kept.fields[meanFirst + ch]);
    }
}

/** count frames of kept's n voices over their pairs, as renderVector renders them. */
template <int Mode>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    float* left[laneCount];
    float* right[laneCount];
    pointKeptPairs(pairs, n, left, right);
    renderValues<Mode>(keptField(kept), putKeptField(kept), left, right, n, count);
}

/** The states and means of kept's n voices back into voices. */
FILTER_LANES_KERNEL inline void leaveVector(const KeptLanes& kept, Voice* voices, int n) noexcept
{
    leaveFields<numValues, feedbackK>(kept, voices, n);
}
#endif

/** Up to laneCount voices (n of them) over count frames, each channel a vector; idle lanes run on
    silence with zero values and write to a sink. */
template <int Mode>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
#if FILTER_LANES_AVX
    KeptLanes kept;
    keepVector(voices, n, kept);
    spanOverVoices(kept, voices, n, count, &spanOfKept<Mode>);
    leaveVector(kept, voices, n);
#else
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
    float* left[laneCount] = {};
    float* right[laneCount] = {};
    for (int v = 0; v < n; ++v)
    {
        left[v] = voices[v].left;
        right[v] = voices[v].right;
    }
    renderValues<Mode>([&](int i) { return values[i]; }, [&](int i, Lanes x) { values[i] = x; }, left, right, n, count);

    // States and means back, in the vectors that hold them (the values after them unchanged).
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
#endif
}

#if FILTER_LANES_AVX
template <int Mode>
KeptKernels keptKernelsOf() noexcept
{
    return {&keepVector, &frameOfKept<Mode>, &spanOfKept<Mode>, &leaveVector};
}

inline KeptKernels keptKernelsFor(int mode) noexcept
{
    static constexpr KeptKernels (*kernels[8])() noexcept = {&keptKernelsOf<0>, &keptKernelsOf<1>, &keptKernelsOf<2>, &keptKernelsOf<3>,
                                                            &keptKernelsOf<4>, &keptKernelsOf<5>, &keptKernelsOf<6>, &keptKernelsOf<7>};
    return kernels[mode & 7]();
}
#endif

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
