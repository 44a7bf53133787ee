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

constexpr int fieldAt(std::size_t offset) noexcept
{
    return static_cast<int>(offset / sizeof(float));
}
/** The floats of each lane that a render changes: the core's states and the blocker's means. */
inline constexpr int changedFields = fieldAt(offsetof(Voice, dcMean)) + 2;

/** laneCount voices' fields (gatherFields' form) as the lanes render them: coefficients, states,
    means, and the low words of their generators. */
template <int N, RateBand R>
struct LaneVoices
{
    using Core = Olvex::J5M::SH101::Sh101Filter<float, N, false>;

    /** From field(i), the vector of float i. */
    template <typename Field>
    [[gnu::always_inline]] LaneVoices(Field field, Draws generators) noexcept
        : a(field(fieldAt(offsetof(Voice, a)))), b(field(fieldAt(offsetof(Voice, b)))), c(field(fieldAt(offsetof(Voice, c)))),
          weight(field(fieldAt(offsetof(Voice, weight)))), fade(field(fieldAt(offsetof(Voice, crossfade)))),
          dcGain(field(fieldAt(offsetof(Voice, dcGain)))), wet(field(fieldAt(offsetof(Voice, mix)))),
          noiseScale(field(fieldAt(offsetof(Voice, noise)))), draws(generators)
    {
        LanePair* fields[7] = {&state.s1, &state.s2, &state.t1, &state.t2, &state.fb, &state.fbBefore, &state.change};
        for (int i = 0; i < 7; ++i)
            *fields[i] = {field(fieldAt(offsetof(Voice, state)) + 2 * i), field(fieldAt(offsetof(Voice, state)) + 2 * i + 1)};
        mean = {field(fieldAt(offsetof(Voice, dcMean))), field(fieldAt(offsetof(Voice, dcMean)) + 1)};
    }
    /** The states and means (the changedFields) to put(i, vector of float i). */
    template <typename Put>
    [[gnu::always_inline]] void storeTo(Put put) const noexcept
    {
        const LanePair* fields[7] = {&state.s1, &state.s2, &state.t1, &state.t2, &state.fb, &state.fbBefore, &state.change};
        for (int i = 0; i < 7; ++i)
        {
            put(fieldAt(offsetof(Voice, state)) + 2 * i, fields[i]->a);
            put(fieldAt(offsetof(Voice, state)) + 2 * i + 1, fields[i]->b);
        }
        put(fieldAt(offsetof(Voice, dcMean)), mean.a);
        put(fieldAt(offsetof(Voice, dcMean)) + 1, mean.b);
    }
    /** One frame's noise of each lane: FastRandom::next16 − 32768, as a float, times the scale. */
    [[gnu::always_inline]] Lanes nextNoise() noexcept
    {
        draws = draws * Draws(drawMultiplier) + Draws(drawIncrement);
        return xsimd::to_float(xsimd::bitwise_cast<DrawBits>(draws >> 16) - DrawBits(32768)) * noiseScale;
    }
    /** One frame of both channels (x.a left, x.b right), the noise nz shared: the input gain and
        noise, the core, the output gain, the blocker, the limiter beyond the knee, the mix. The two
        channels' chains run side by side (LanePair), each lane's operations in their order. */
    [[gnu::always_inline]] LanePair step(LanePair x, Lanes nz) noexcept
    {
        const LanePair dry = (x + LanePair(1e-18f)) - LanePair(1e-18f);
        const LanePair u = LanePair(inputGain) * dry + LanePair::both(nz);
        const LanePair filtered = Core::template processVoiceLanes<R>(state, LanePair::both(a), LanePair::both(b), LanePair::both(c), LanePair::both(weight),
                                                                      u, saturatorWidth, saturatorInverse, LanePair::both(fade));
        LanePair y = Tolvane::Dsp::DcBlocker<LanePair>::step(LanePair(outputGain) * filtered, mean, LanePair::both(dcGain));
        y.a = limitBeyondKnee(y.a, Tolvane::Dsp::filterOutputKnee);
        y.b = limitBeyondKnee(y.b, Tolvane::Dsp::filterOutputKnee);
        return dry + (y - dry) * LanePair::both(wet);
    }

    const Lanes a, b, c, weight, fade, dcGain, wet, noiseScale;
    Tolvane::Dsp::SvfVoiceLanes<LanePair> state;
    LanePair mean;
    // The draws' recurrence keeps bits 0-31 to itself, so the lanes step just those, one voice's
    // generator a lane; each full state moves on by its frames when it leaves the lanes.
    Draws draws;
};

/** The low words of the generators of n voices (idle lanes 0). */
[[gnu::always_inline]] inline Draws lowWordsOf(const Voice* voices, int n) noexcept
{
    alignas(laneAlign) std::uint32_t low[laneCount] = {};
    for (int v = 0; v < n; ++v)
        low[v] = static_cast<std::uint32_t>(voices[v].random);
    return Draws::load_aligned(low);
}

/** count frames of up to laneCount voices (n of them) in lanes, from and into their channels
    left[v] and right[v]. Idle lanes run on silence and write to a sink. */
template <int N, RateBand R>
[[gnu::always_inline]] inline void renderLanes(LaneVoices<N, R>& lanes, float* const* left, float* const* right, int n, int count) noexcept
{
    renderStereoFrames<chunkFrames>(left, right, n, count, [&](Lanes& l, Lanes& r) {
        const Lanes d = lanes.nextNoise(); // one draw a frame, shared by both channels
        const LanePair y = lanes.step({l, r}, d);
        l = y.a;
        r = y.b;
    });
}

#if FILTER_LANES_AVX
// The kept form (KeptLanes: one vector of eight lanes) ----
static_assert(laneCount == maxVoices, "a kept set of voices fills one vector");


/** keep: n voices' fields into kept. */
FILTER_LANES_KERNEL inline void keepVector(const Voice* voices, int n, KeptLanes& kept) noexcept
{
    keepFields<fieldCount>(voices, n, kept);
    lowWordsOf(voices, n).store_aligned(kept.draws);
}

/** One frame of kept's voices in x. */
template <int N, RateBand R>
FILTER_LANES_KERNEL void frameOfKept(KeptLanes& kept, KeptFrame& x) noexcept
{
    LaneVoices<N, R> lanes([&](int i) { return Lanes::load_aligned(kept.fields[i]); }, Draws::load_aligned(kept.draws));
    const Lanes d = lanes.nextNoise();
    const LanePair y = lanes.step({Lanes::load_aligned(x[0]), Lanes::load_aligned(x[1])}, d);
    y.a.store_aligned(x[0]);
    y.b.store_aligned(x[1]);
    lanes.storeTo([&](int i, Lanes y) { y.store_aligned(kept.fields[i]); });
    lanes.draws.store_aligned(kept.draws);
}

/** count frames of kept's n voices over their pairs, as renderVector renders them (the
    generators' low words move on in kept; the caller moves the full states on when they leave). */
template <int N, RateBand R>
[[gnu::noinline]] FILTER_LANES_KERNEL void spanOfKept(KeptLanes& kept, float** const* pairs, int n, int count) noexcept
{
    LaneVoices<N, R> lanes(keptField(kept), Draws::load_aligned(kept.draws));
    float* left[laneCount];
    float* right[laneCount];
    pointKeptPairs(pairs, n, left, right);
    renderLanes(lanes, left, right, n, count);
    lanes.storeTo(putKeptField(kept));
    lanes.draws.store_aligned(kept.draws);
}

/** The states and means of kept's n voices back into voices (their generators stay as kept
    found them: the caller moves them on by the frames rendered). */
FILTER_LANES_KERNEL inline void leaveVector(const KeptLanes& kept, Voice* voices, int n) noexcept
{
    leaveFields<fieldCount, changedFields>(kept, voices, n);
}
#endif

/** Up to laneCount voices (n of them) over count frames; idle lanes run on silence with zero
    coefficients and no noise, and write to a sink. */
template <int N, RateBand R>
FILTER_LANES_KERNEL void renderVector(Voice* voices, int n, int count) noexcept
{
#if FILTER_LANES_AVX
    KeptLanes kept;
    keepVector(voices, n, kept);
    spanOverVoices(kept, voices, n, count, &spanOfKept<N, R>);
    leaveVector(kept, voices, n);
#else
    renderGathered<fieldCount, changedFields>(voices, n, [&](Lanes (&f)[fieldCount], float* const* left, float* const* right) {
        LaneVoices<N, R> lanes([&](int i) { return f[i]; }, lowWordsOf(voices, n));
        renderLanes(lanes, left, right, n, count);
        lanes.storeTo([&](int i, Lanes x) { f[i] = x; });
    });
#endif
    const DrawJump jump = drawJumpOf(static_cast<std::uint64_t>(count));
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

#if FILTER_LANES_AVX
template <int N, RateBand R>
KeptKernels keptKernelsOf() noexcept
{
    return {&keepVector, &frameOfKept<N, R>, &spanOfKept<N, R>, &leaveVector};
}

template <int N>
KeptKernels keptKernelsOf(RateBand band) noexcept
{
    switch (band)
    {
    case RateBand::below: return keptKernelsOf<N, RateBand::below>();
    case RateBand::above: return keptKernelsOf<N, RateBand::above>();
    default: return keptKernelsOf<N, RateBand::reference>();
    }
}

inline KeptKernels keptKernelsFor(int oversampling, RateBand band) noexcept
{
    return oversampling == 4 ? keptKernelsOf<4>(band) : oversampling == 2 ? keptKernelsOf<2>(band) : keptKernelsOf<1>(band);
}
#endif
} // namespace
} // namespace Znt::Filter::Sh101Lanes
