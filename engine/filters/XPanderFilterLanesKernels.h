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

/** The values as both channels' chains take them: each vector in both halves. */
struct PairValues
{
    LanePair g, oneMinusG, k, norm, inputGain, dcGain, wet;
    LanePair w[5];
};
[[gnu::always_inline]] inline PairValues pairValuesOf(const Values& q) noexcept
{
    PairValues p;
    p.g = LanePair::both(q.g);
    p.oneMinusG = LanePair::both(q.oneMinusG);
    p.k = LanePair::both(q.k);
    p.norm = LanePair::both(q.norm);
    p.inputGain = LanePair::both(q.inputGain);
    p.dcGain = LanePair::both(q.dcGain);
    p.wet = LanePair::both(q.wet);
    for (int i = 0; i < 5; ++i)
        p.w[i] = LanePair::both(q.w[i]);
    return p;
}

/** One frame of both channels (x.a left, x.b right): the core, the blocker, the mix. The two
    channels' chains run side by side (LanePair), each lane's operations in their order. */
template <int P, int N, int First>
[[gnu::always_inline]] inline LanePair stepPair(LanePair (&s)[4], LanePair* z, LanePair& mean, const PairValues& q, LanePair x) noexcept
{
    // The voices' core: its prewarp form only shapes the coefficients, which the voices bring.
    using Core = Tolvane::Dsp::XPanderFilter<P, 0, N, VSimd<float, 2>>;
    const LanePair filtered = Core::template processLanes<First>(s, z, x * q.inputGain, q.g, q.oneMinusG, q.k, q.norm, q.w);
    const LanePair y = Tolvane::Dsp::DcBlocker<LanePair>::step(filtered, mean, q.dcGain);
    return x + (y - x) * q.wet;
}

/** A voice's stage states, registers and means, both channels a pair (field(i), the vector of
    float i), and back (put(i, vector)). */
template <int P>
struct PairState
{
    static constexpr int registers = P == 2 ? 5 : 10;
    static constexpr int at(std::size_t offset) noexcept { return static_cast<int>(offset / sizeof(float)); }

    template <typename Field>
    [[gnu::always_inline]] explicit PairState(Field field) noexcept
    {
        for (int i = 0; i < 4; ++i)
            s[i] = {field(at(offsetof(Voice, stages)) + 2 * i), field(at(offsetof(Voice, stages)) + 2 * i + 1)};
        for (int i = 0; i < registers; ++i)
            z[i] = {field(at(offsetof(Voice, registers)) + 2 * i), field(at(offsetof(Voice, registers)) + 2 * i + 1)};
        mean = {field(at(offsetof(Voice, dcMean))), field(at(offsetof(Voice, dcMean)) + 1)};
    }
    template <typename Put>
    [[gnu::always_inline]] void storeTo(Put put) const noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            put(at(offsetof(Voice, stages)) + 2 * i, s[i].a);
            put(at(offsetof(Voice, stages)) + 2 * i + 1, s[i].b);
        }
        for (int i = 0; i < registers; ++i)
        {
            put(at(offsetof(Voice, registers)) + 2 * i, z[i].a);
            put(at(offsetof(Voice, registers)) + 2 * i + 1, z[i].b);
        }
        put(at(offsetof(Voice, dcMean)), mean.a);
        put(at(offsetof(Voice, dcMean)) + 1, mean.b);
    }

    LanePair s[4];
    LanePair z[registers];
    LanePair mean;
};

/** count frames of up to laneCount voices (n of them) on their fields (field(i), the vector of
    float i), from and into their channels left[v] and right[v]; the states, registers and means
    move on, to put(i, vector). Idle lanes run on silence and write to a sink. */
template <int P, int N, int First, typename Field, typename Put>
[[gnu::always_inline]] inline void renderFields(Field field, Put put, float* const* left, float* const* right, int n, int count) noexcept
{
    const PairValues q = pairValuesOf(valuesOf(field));
    PairState<P> st(field);
    renderStereoFrames<chunkFrames>(left, right, n, count, [&](Lanes& l, Lanes& r) {
        const LanePair y = stepPair<P, N, First>(st.s, st.z, st.mean, q, {l, r});
        l = y.a;
        r = y.b;
    });
    st.storeTo(put);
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
    const auto field = [&](int i) { return Lanes::load_aligned(kept.fields[i]); };
    const PairValues q = pairValuesOf(valuesOf(field));
    PairState<P> st(field);
    const LanePair y = stepPair<P, N, First>(st.s, st.z, st.mean, q, {Lanes::load_aligned(x[0]), Lanes::load_aligned(x[1])});
    y.a.store_aligned(x[0]);
    y.b.store_aligned(x[1]);
    st.storeTo([&](int i, Lanes v) { v.store_aligned(kept.fields[i]); });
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
    coefficients and write to a sink. In AVX, through the kept form's span; in SSE2, through the
    span of the gathered fields. */
#if FILTER_LANES_AVX
/** (Through span, the kept span of the core: one body for every core.) */
[[gnu::noinline]] FILTER_LANES_KERNEL inline void renderVectorThrough(Voice* voices, int n, int count,
                                                                      void (*span)(KeptLanes&, float** const*, int, int) noexcept) noexcept
{
    KeptLanes kept;
    keepVector(voices, n, kept);
    spanOverVoices(kept, voices, n, count, span);
    leaveVector(kept, voices, n);
}
template <int P, int N, int First>
void renderVector(Voice* voices, int n, int count) noexcept
{
    renderVectorThrough(voices, n, count, &spanOfKept<P, N, First>);
}
#else
/** count frames of the voices gathered in f (a vector per float), over their channels. */
template <int P, int N, int First>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfFields(Lanes (&f)[fieldCount], float* const* left, float* const* right, int n, int count) noexcept
{
    renderFields<P, N, First>([&](int i) { return f[i]; }, [&](int i, Lanes x) { f[i] = x; }, left, right, n, count);
}
/** (Gathered for span, the core's span of the gathered fields: one gather and scatter for every
    core.) */
[[gnu::noinline]] FILTER_LANES_KERNEL inline void renderVectorThrough(Voice* voices, int n, int count,
                                                                      void (*span)(Lanes (&)[fieldCount], float* const*, float* const*, int, int) noexcept) noexcept
{
    renderGathered<fieldCount, changedFields>(voices, n, [&](Lanes (&f)[fieldCount], float* const* left, float* const* right) { span(f, left, right, n, count); });
}
template <int P, int N, int First>
void renderVector(Voice* voices, int n, int count) noexcept
{
    renderVectorThrough(voices, n, count, &spanOfFields<P, N, First>);
}
#endif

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
