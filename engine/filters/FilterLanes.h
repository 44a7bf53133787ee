#pragma once

// Vector forms shared by the filters' lane kernels, for their translation units only: each one
// includes this header once with its own instruction set (FILTER_LANES_AVX 0: SSE2, four lanes;
// 1: AVX, eight lanes). Everything here has internal linkage, so no function compiled for AVX
// can stand in for the SSE2 one of another translation unit.

#include "engine/filters/dsp/DcBlocker.h"

#include <xsimd/xsimd.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#ifndef FILTER_LANES_AVX
#define FILTER_LANES_AVX 0
#endif

// A lane kernel inlines everything it calls, so it leaves no AVX-compiled copy of an inline
// function that the linker could pick for the baseline.
#define FILTER_LANES_KERNEL [[gnu::flatten]]

namespace Znt::Filter
{
/** limitFilterOutput of each of the n values, compiled for the baseline (the AVX kernels call it
    for the rare frame beyond the knee). */
void limitLaneValues(float* values, int n) noexcept;

namespace
{
#if FILTER_LANES_AVX
using LaneArch = xsimd::avx;
#else
using LaneArch = xsimd::sse2;
#endif
using Lanes = xsimd::batch<float, LaneArch>;
inline constexpr int laneCount = static_cast<int>(Lanes::size);
inline constexpr std::size_t laneAlign = sizeof(Lanes);

/** Two vectors taken as one value by a core's body (its template type): every operation acts on
    the first, then on the second. A kernel that runs two independent chains through it (a voice's
    two channels) has them interleaved instruction by instruction, so each one's latency hides the
    other's, where one chain after the other leaves most of the processor waiting. Each lane does
    the operations it does as a plain vector, in their order: the same samples bit for bit. */
struct LanePair
{
    Lanes a;
    Lanes b;

    LanePair() noexcept : a(0.0f), b(0.0f) {}
    LanePair(float both) noexcept : a(both), b(both) {} // NOLINT: broadcast, as a float coefficient in the core
    LanePair(Lanes first, Lanes second) noexcept : a(first), b(second) {}
    /** The same vector in both halves (a coefficient both chains share). */
    static LanePair both(Lanes x) noexcept { return {x, x}; }

    friend LanePair operator+(LanePair x, LanePair y) noexcept { return {x.a + y.a, x.b + y.b}; }
    friend LanePair operator-(LanePair x, LanePair y) noexcept { return {x.a - y.a, x.b - y.b}; }
    friend LanePair operator*(LanePair x, LanePair y) noexcept { return {x.a * y.a, x.b * y.b}; }
    friend LanePair operator-(LanePair x) noexcept { return {-x.a, -x.b}; }
    // The cores' lane-wise helpers (VSimd.h's forms of a batch, found by argument lookup).
    friend LanePair vabs(LanePair x) noexcept { return {xsimd::abs(x.a), xsimd::abs(x.b)}; }
    friend LanePair vmin(LanePair x, LanePair y) noexcept { return {xsimd::min(y.a, x.a), xsimd::min(y.b, x.b)}; }
    friend LanePair vmax(LanePair x, LanePair y) noexcept { return {xsimd::max(y.a, x.a), xsimd::max(y.b, x.b)}; }
    friend LanePair vdiv(LanePair x, LanePair y) noexcept { return {x.a / y.a, x.b / y.b}; }
};

/** Transposes laneCount rows of laneCount floats in place: r[i] lane j becomes r[j] lane i. */
[[gnu::always_inline]] inline void transposeLanes(Lanes (&r)[laneCount]) noexcept
{
#if FILTER_LANES_AVX
    __m256 t[8];
    __m256 u[8];
    for (int i = 0; i < 4; ++i)
    {
        t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i)
    {
        u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i)
    {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
#else
    __m128 a = r[0], b = r[1], c = r[2], d = r[3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    r[0] = a;
    r[1] = b;
    r[2] = c;
    r[3] = d;
#endif
}

/** y with the output limiter applied, lane by lane, when any lane lies beyond the knee (rare). */
[[gnu::always_inline]] inline Lanes limitBeyondKnee(Lanes y, float knee) noexcept
{
    if (xsimd::any(xsimd::abs(y) > Lanes(knee))) [[unlikely]]
    {
        alignas(laneAlign) float values[laneCount];
        y.store_aligned(values);
        limitLaneValues(values, laneCount);
        y = Lanes::load_aligned(values);
    }
    return y;
}

/** Reads laneCount frames from at of each lane's channel (rows[v] + at) as one vector per frame. */
[[gnu::always_inline]] inline void loadFrames(const float* const* rows, int at, Lanes (&frames)[laneCount]) noexcept
{
    for (int v = 0; v < laneCount; ++v)
        frames[v] = Lanes::load_unaligned(rows[v] + at);
    transposeLanes(frames);
}

/** Writes one vector per frame as laneCount frames from at of each lane's channel. */
[[gnu::always_inline]] inline void storeFrames(float* const* rows, int at, Lanes (&frames)[laneCount]) noexcept
{
    transposeLanes(frames);
    for (int v = 0; v < laneCount; ++v)
        frames[v].store_unaligned(rows[v] + at);
}

/** Points a lane kernel's rows at its n voices (read from rows, written back through back) and
    its idle lanes at zeros (silence, zero coefficients) to read and at sink to write. */
template <typename Voice>
[[gnu::always_inline]] inline void pointLaneRows(Voice* voices, int n, const float* zeros, float* sink,
                                                 const float* (&rows)[laneCount], float* (&back)[laneCount]) noexcept
{
    for (int v = 0; v < laneCount; ++v)
    {
        rows[v] = v < n ? reinterpret_cast<const float*>(&voices[v]) : zeros;
        back[v] = v < n ? reinterpret_cast<float*>(&voices[v]) : sink;
    }
}

/** The leading Fields floats of laneCount rows (Fields a multiple of laneCount) as one vector
    per float: f[i] lane v is rows[v][i]. A lane kernel reads its voices' states and coefficients
    so, a block of laneCount floats at a time. */
template <int Fields>
[[gnu::always_inline]] inline void gatherFields(const float* const* rows, Lanes (&f)[Fields]) noexcept
{
    static_assert(Fields % laneCount == 0, "whole blocks of floats");
    for (int b = 0; b < Fields; b += laneCount)
    {
        Lanes block[laneCount];
        for (int v = 0; v < laneCount; ++v)
            block[v] = Lanes::load_unaligned(rows[v] + b);
        transposeLanes(block);
        for (int i = 0; i < laneCount; ++i)
            f[b + i] = block[i];
    }
}

/** gatherFields' inverse for the blocks that hold floats [0, used): each row takes its lane of
    them (and of the rest of the last such block, which f must carry unchanged). */
template <int Fields>
[[gnu::always_inline]] inline void scatterFields(float* const* rows, const Lanes (&f)[Fields], int used) noexcept
{
    for (int b = 0; b < used; b += laneCount)
    {
        Lanes block[laneCount];
        for (int i = 0; i < laneCount; ++i)
            block[i] = f[b + i];
        transposeLanes(block);
        for (int v = 0; v < laneCount; ++v)
            block[v].store_unaligned(rows[v] + b);
    }
}

/** A kept set's n voices (the leading Fields floats of each) into kept's rows, one aligned row
    of laneCount floats per field; idle lanes read zeros. */
template <int Fields, typename Voice, typename Kept>
[[gnu::always_inline]] inline void keepFields(const Voice* voices, int n, Kept& kept) noexcept
{
    alignas(laneAlign) static constexpr float zeros[Fields] = {};
    alignas(laneAlign) float sinkFields[Fields];
    const float* rows[laneCount];
    float* back[laneCount];
    pointLaneRows(const_cast<Voice*>(voices), n, zeros, sinkFields, rows, back);
    Lanes f[Fields];
    gatherFields(rows, f);
    for (int i = 0; i < Fields; ++i)
        f[i].store_aligned(kept.fields[i]);
}

/** keepFields' inverse for the floats [0, Changed) a render changes. */
template <int Fields, int Changed, typename Voice, typename Kept>
[[gnu::always_inline]] inline void leaveFields(const Kept& kept, Voice* voices, int n) noexcept
{
    alignas(laneAlign) static constexpr float zeros[Fields] = {};
    alignas(laneAlign) float sinkFields[Fields];
    const float* rows[laneCount];
    float* back[laneCount];
    pointLaneRows(voices, n, zeros, sinkFields, rows, back);
    Lanes f[Fields];
    for (int i = 0; i < Fields; ++i)
        f[i] = Lanes::load_aligned(kept.fields[i]);
    scatterFields(back, f, Changed);
}

#if FILTER_LANES_AVX
/** span (a kept set's, KeptKernelsOf::span) over the channels of the n voices kept in kept: a
    family's gathered render keeps its voices for the call and takes its kept span, so that the
    sample loop is compiled once for both (span is not inlined: mark it noinline). */
template <typename Kept, typename Voice>
[[gnu::always_inline]] inline void spanOverVoices(Kept& kept, const Voice* voices, int n, int count,
                                                  void (*span)(Kept& kept, float** const* pairs, int n, int count) noexcept) noexcept
{
    float* channels[laneCount][2] = {};
    float** pairs[laneCount] = {};
    for (int v = 0; v < n; ++v)
    {
        channels[v][0] = voices[v].left;
        channels[v][1] = voices[v].right;
        pairs[v] = channels[v];
    }
    span(kept, pairs, n, count);
}
#endif

/** A render of n voices gathered for it: their leading Fields floats into f (idle lanes read
    zeros), their channels into left and right, render(f, left, right), then the floats
    [0, Changed) back into the voices. */
template <int Fields, int Changed, typename Voice, typename Render>
[[gnu::always_inline]] inline void renderGathered(Voice* voices, int n, Render render) noexcept
{
    alignas(laneAlign) static constexpr float zeros[Fields] = {};
    alignas(laneAlign) float sinkFields[Fields];
    const float* rows[laneCount];
    float* back[laneCount];
    pointLaneRows(voices, n, zeros, sinkFields, rows, back);
    Lanes f[Fields];
    gatherFields(rows, f);
    float* left[laneCount] = {};
    float* right[laneCount] = {};
    for (int v = 0; v < n; ++v)
    {
        left[v] = voices[v].left;
        right[v] = voices[v].right;
    }
    render(f, left, right);
    scatterFields(back, f, Changed);
}

/** A kept set's float i as one vector (keepFields' form), and a vector back as float i. */
template <typename Kept>
[[gnu::always_inline]] inline auto keptField(const Kept& kept) noexcept
{
    return [&kept](int i) { return Lanes::load_aligned(kept.fields[i]); };
}
template <typename Kept>
[[gnu::always_inline]] inline auto putKeptField(Kept& kept) noexcept
{
    return [&kept](int i, Lanes x) { x.store_aligned(kept.fields[i]); };
}
/** The channels of a kept set's n voices (pairs[v][0] and pairs[v][1], in the order kept); a
    full set takes them without a test a lane. */
[[gnu::always_inline]] inline void pointKeptPairs(float** const* pairs, int n, float* (&left)[laneCount], float* (&right)[laneCount]) noexcept
{
    const auto point = [&](int count) {
        for (int v = 0; v < count; ++v)
        {
            left[v] = pairs[v][0];
            right[v] = pairs[v][1];
        }
    };
    if (n == laneCount)
        point(laneCount);
    else
        point(n);
}

/** One frame of each lane's channel as a vector, and back. */
[[gnu::always_inline]] inline Lanes loadFrame(const float* const* rows, int at) noexcept
{
    alignas(laneAlign) float x[laneCount];
    for (int v = 0; v < laneCount; ++v)
        x[v] = rows[v][at];
    return Lanes::load_aligned(x);
}
[[gnu::always_inline]] inline void storeFrame(float* const* rows, int at, Lanes y) noexcept
{
    alignas(laneAlign) float x[laneCount];
    y.store_aligned(x);
    for (int v = 0; v < laneCount; ++v)
        rows[v][at] = x[v];
}

/** count frames of up to laneCount voices (n of them), from and into their channels left[v] and
    right[v], in pieces of ChunkFrames: frame(l, r) moves one frame of both channels (a lane each)
    on in place. Idle lanes run on silence and write to a sink. */
template <int ChunkFrames, typename Frame>
[[gnu::always_inline]] inline void renderStereoFrames(float* const* left, float* const* right, int n, int count, Frame frame) noexcept
{
    alignas(laneAlign) static constexpr float silence[ChunkFrames] = {};
    alignas(laneAlign) float sink[ChunkFrames];
    for (int done = 0; done < count; done += ChunkFrames)
    {
        const int frames = std::min(ChunkFrames, count - done);
        const float* in[2][laneCount];
        float* out[2][laneCount];
        for (int v = 0; v < laneCount; ++v)
        {
            const bool live = v < n;
            in[0][v] = live ? left[v] + done : silence;
            in[1][v] = live ? right[v] + done : silence;
            out[0][v] = live ? left[v] + done : sink;
            out[1][v] = live ? right[v] + done : sink;
        }
        int i = 0;
        for (; i + laneCount <= frames; i += laneCount)
        {
            Lanes x[2][laneCount];
            loadFrames(in[0], i, x[0]);
            loadFrames(in[1], i, x[1]);
            for (int f = 0; f < laneCount; ++f)
                frame(x[0][f], x[1][f]);
            storeFrames(out[0], i, x[0]);
            storeFrames(out[1], i, x[1]);
        }
        for (; i < frames; ++i)
        {
            Lanes l = loadFrame(in[0], i);
            Lanes r = loadFrame(in[1], i);
            frame(l, r);
            storeFrame(out[0], i, l);
            storeFrame(out[1], i, r);
        }
    }
}
} // namespace
} // namespace Znt::Filter
