#pragma once

// The span kernels' loops, written once over an xsimd batch of the instruction set A: SpanKernels.h
// instantiates them for the SSE2 baseline (inline), SpanKernelsAvx.cpp for AVX (built with -mavx).
// Each makes the products and sums its scalar form makes, in the same operand order and rounded
// the same way (one multiply or add per sample, never fused), so every lane count gives the same
// samples bit for bit; the scalar tail takes the frames a whole vector does not. Everything here
// has internal linkage: no AVX-compiled copy can stand in for the baseline's in another object.

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <utility>

namespace Znt::SpanKernels
{
namespace
{
namespace Loops
{
template <class A>
using Lanes = xsimd::batch<float, A>;
template <class A>
inline constexpr int width = static_cast<int>(Lanes<A>::size);

/** Frames of a level ramp a kernel steps ahead at a time (its gains kept on the stack). */
inline constexpr int rampFrames = 64;

/** The gains of a level stepping by step per frame: level += step, then gains[i] = level, for
    each of n frames. The sums run one after the other, as in a loop that steps the level and
    uses it at once: only the products that use the gains run in lanes. */
[[gnu::always_inline]] inline void rampGains(float* gains, float& level, float step, int n) noexcept
{
    float g = level;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        gains[i] = g += step;
        gains[i + 1] = g += step;
        gains[i + 2] = g += step;
        gains[i + 3] = g += step;
    }
    for (; i < n; ++i)
        gains[i] = g += step;
    level = g;
}

template <class A>
[[gnu::always_inline]] inline void add(const float* src, float* out, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    for (; i + width<A> <= n; i += width<A>)
        (B::load_unaligned(out + i) + B::load_unaligned(src + i)).store_unaligned(out + i);
    for (; i < n; ++i)
        out[i] += src[i];
}

template <class A>
[[gnu::always_inline]] inline void addScaled(const float* src, float* out, float g, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    if (n >= width<A>)
    {
        const B gain(g);
        for (; i + width<A> <= n; i += width<A>)
            (B::load_unaligned(out + i) + B::load_unaligned(src + i) * gain).store_unaligned(out + i);
    }
    for (; i < n; ++i)
        out[i] += src[i] * g;
}

template <class A>
[[gnu::always_inline]] inline void scale(float* out, float g, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    if (n >= width<A>)
    {
        const B gain(g);
        for (; i + width<A> <= n; i += width<A>)
            (B::load_unaligned(out + i) * gain).store_unaligned(out + i);
    }
    for (; i < n; ++i)
        out[i] *= g;
}

/** Voices summed into a pair, voice by voice, each frame's sums kept in registers: from the pair's
    own samples (Adding) or from 0. Terms gives each voice's terms, lanes(v, i, l, r) of the
    frames from i and frame(v, i, l, r) of frame i. */
template <class A, bool Adding, typename Terms>
[[gnu::always_inline]] inline void sumVoices(const Terms& terms, int voices, float* left, float* right, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    for (; i + width<A> <= n; i += width<A>)
    {
        B l = Adding ? B::load_unaligned(left + i) : B(0.0f);
        B r = Adding ? B::load_unaligned(right + i) : B(0.0f);
        for (int v = 0; v < voices; ++v)
            terms.lanes(v, i, l, r);
        l.store_unaligned(left + i);
        r.store_unaligned(right + i);
    }
    for (; i < n; ++i)
    {
        float l = Adding ? left[i] : 0.0f;
        float r = Adding ? right[i] : 0.0f;
        for (int v = 0; v < voices; ++v)
            terms.frame(v, i, l, r);
        left[i] = l;
        right[i] = r;
    }
}

/** Stereo pairs of voices at levels. */
template <class A>
struct StereoTerms
{
    using B = Lanes<A>;
    const float* const* lefts;
    const float* const* rights;
    const float* levels;
    [[gnu::always_inline]] void lanes(int v, int i, B& l, B& r) const noexcept
    {
        const B g(levels[v]);
        l = l + B::load_unaligned(lefts[v] + i) * g;
        r = r + B::load_unaligned(rights[v] + i) * g;
    }
    [[gnu::always_inline]] void frame(int v, int i, float& l, float& r) const noexcept
    {
        l += lefts[v][i] * levels[v];
        r += rights[v][i] * levels[v];
    }
};

template <class A>
[[gnu::always_inline]] inline void addStereoVoices(const float* const* lefts, const float* const* rights, const float* levels, int voices,
                                                   float* left, float* right, int n) noexcept
{
    sumVoices<A, true>(StereoTerms<A>{lefts, rights, levels}, voices, left, right, n);
}

template <class A>
[[gnu::always_inline]] inline void addMonoPair(const float* mono, float gainLeft, float gainRight, float level, float* left, float* right,
                                               int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    if (n >= width<A>)
    {
        const B zero(0.0f);
        const B gl(gainLeft);
        const B gr(gainRight);
        const B g(level);
        for (; i + width<A> <= n; i += width<A>)
        {
            const B x = B::load_unaligned(mono + i);
            (B::load_unaligned(left + i) + (zero + gl * x) * g).store_unaligned(left + i);
            (B::load_unaligned(right + i) + (zero + gr * x) * g).store_unaligned(right + i);
        }
    }
    for (; i < n; ++i)
    {
        left[i] += (0.0f + gainLeft * mono[i]) * level;
        right[i] += (0.0f + gainRight * mono[i]) * level;
    }
}

template <class A>
[[gnu::always_inline]] inline void monoPair(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    if (n >= width<A>)
    {
        const B zero(0.0f);
        const B gl(gainLeft);
        const B gr(gainRight);
        for (; i + width<A> <= n; i += width<A>)
        {
            const B x = B::load_unaligned(mono + i);
            (zero + gl * x).store_unaligned(left + i);
            (zero + gr * x).store_unaligned(right + i);
        }
    }
    for (; i < n; ++i)
    {
        left[i] = 0.0f + gainLeft * mono[i];
        right[i] = 0.0f + gainRight * mono[i];
    }
}

template <class A>
[[gnu::always_inline]] inline void monoPairs(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight, int voices,
                                             float* const* lefts, float* const* rights, int n) noexcept
{
    for (int v = 0; v < voices; ++v)
        monoPair<A>(monos[v] + offset, gainsLeft[v], gainsRight[v], lefts[v], rights[v], n);
}

/** The pair a mono signal makes in a cleared pair, added at a level stepping by step per frame
    (level += step before each frame's product), in ramp pieces; level is left at the last
    frame's. */
template <class A>
[[gnu::always_inline]] inline void addMonoPairRamp(const float* mono, float gainLeft, float gainRight, float& level, float step, float* left,
                                                   float* right, int n) noexcept
{
    using B = Lanes<A>;
    alignas(sizeof(B)) float gains[rampFrames];
    const B zero(0.0f);
    const B gl(gainLeft);
    const B gr(gainRight);
    for (int at = 0; at < n; at += rampFrames)
    {
        const int c = std::min(rampFrames, n - at);
        rampGains(gains, level, step, c);
        const float* x = mono + at;
        float* l = left + at;
        float* r = right + at;
        int i = 0;
        for (; i + width<A> <= c; i += width<A>)
        {
            const B v = B::load_unaligned(x + i);
            const B g = B::load_aligned(gains + i);
            (B::load_unaligned(l + i) + (zero + gl * v) * g).store_unaligned(l + i);
            (B::load_unaligned(r + i) + (zero + gr * v) * g).store_unaligned(r + i);
        }
        for (; i < c; ++i)
        {
            l[i] += (0.0f + gainLeft * x[i]) * gains[i];
            r[i] += (0.0f + gainRight * x[i]) * gains[i];
        }
    }
}

/** A pair added at a gain per frame: left[i] += srcLeft[i] × gains[i], the same on the right,
    over [0, n) (n at most rampFrames; gains aligned to the batch). */
template <class A>
[[gnu::always_inline]] inline void addPairGains(const float* srcLeft, const float* srcRight, const float* gains, float* left, float* right,
                                                int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    for (; i + width<A> <= n; i += width<A>)
    {
        const B g = B::load_aligned(gains + i);
        (B::load_unaligned(left + i) + B::load_unaligned(srcLeft + i) * g).store_unaligned(left + i);
        (B::load_unaligned(right + i) + B::load_unaligned(srcRight + i) * g).store_unaligned(right + i);
    }
    for (; i < n; ++i)
    {
        left[i] += srcLeft[i] * gains[i];
        right[i] += srcRight[i] * gains[i];
    }
}

/** A pair added at a level stepping by step per frame, in ramp pieces. */
template <class A>
[[gnu::always_inline]] inline void addPairRamp(const float* srcLeft, const float* srcRight, float& level, float step, float* left, float* right,
                                               int n) noexcept
{
    alignas(sizeof(Lanes<A>)) float gains[rampFrames];
    for (int at = 0; at < n; at += rampFrames)
    {
        const int c = std::min(rampFrames, n - at);
        rampGains(gains, level, step, c);
        addPairGains<A>(srcLeft + at, srcRight + at, gains, left + at, right + at, c);
    }
}

/** Whether lanes, a sum of x − x terms, is all 0: it is 0 in a lane of finite samples and NaN in
    any other (an unordered test in every instruction set, where xsimd's inequality is ordered in
    some and not in others). */
template <class A>
[[gnu::always_inline]] inline bool allZero(Lanes<A> lanes) noexcept
{
    return !xsimd::any(xsimd::isnan(lanes));
}

/** True when every sample of [0, n) is finite: x − x is 0 for a finite x and NaN otherwise, and
    the sums (per lane) stay 0 until a NaN comes. Spans shorter than two vectors take the scalar
    sum alone. */
template <class A>
[[gnu::always_inline]] inline bool allFinite(const float* x, int n) noexcept
{
    using B = Lanes<A>;
    int i = 0;
    if (n >= 2 * width<A>)
    {
        B lanes(0.0f);
        for (; i + width<A> <= n; i += width<A>)
        {
            const B v = B::load_unaligned(x + i);
            lanes = lanes + (v - v);
        }
        if (!allZero<A>(lanes))
            return false;
    }
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += x[i] - x[i];
    return sum == 0.0f;
}

/** A pair added when it is all finite (both channels' x − x summed in one pass first). */
template <class A>
[[gnu::always_inline]] inline bool addPairIfFinite(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept
{
    using B = Lanes<A>;
    B lanes(0.0f);
    int i = 0;
    for (; i + width<A> <= n; i += width<A>)
    {
        const B a = B::load_unaligned(srcLeft + i);
        const B b = B::load_unaligned(srcRight + i);
        lanes = lanes + ((a - a) + (b - b));
    }
    if (!allZero<A>(lanes))
        return false;
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += (srcLeft[i] - srcLeft[i]) + (srcRight[i] - srcRight[i]);
    if (!(sum == 0.0f))
        return false;
    add<A>(srcLeft, left, n);
    add<A>(srcRight, right, n);
    return true;
}

/** Mono voices panned by their gains at levels (the level of a lane of v from levelOf(v)). */
template <class A, typename Levels>
struct MonoTerms
{
    using B = Lanes<A>;
    const float* const* monos;
    const float* gainsLeft;
    const float* gainsRight;
    Levels levelOf;
    [[gnu::always_inline]] void lanes(int v, int i, B& l, B& r) const noexcept
    {
        const B zero(0.0f);
        const B g = levelOf.lanes(v);
        const B x = B::load_unaligned(monos[v] + i);
        l = l + (zero + B(gainsLeft[v]) * x) * g;
        r = r + (zero + B(gainsRight[v]) * x) * g;
    }
    [[gnu::always_inline]] void frame(int v, int i, float& l, float& r) const noexcept
    {
        const float g = levelOf.frame(v);
        const float x = monos[v][i];
        l += (0.0f + gainsLeft[v] * x) * g;
        r += (0.0f + gainsRight[v] * x) * g;
    }
};

/** A level per voice. */
template <class A>
struct FixedLevels
{
    const float* levels;
    [[gnu::always_inline]] Lanes<A> lanes(int v) const noexcept { return Lanes<A>(levels[v]); }
    [[gnu::always_inline]] float frame(int v) const noexcept { return levels[v]; }
};

/** A vector of a level's next steps, one per lane: level += step before each, the sums one after
    the other in registers; level is left at the last. */
template <class A, int... I>
[[gnu::always_inline]] inline Lanes<A> steppedLevels(float& level, float step, std::integer_sequence<int, I...>) noexcept
{
    float g = level;
    const float each[] = {(static_cast<void>(I), g += step)...};
    level = g;
    return Lanes<A>{each[I]...};
}

/** Levels that step frame by frame: levels[v] += steps[v] before each frame, left at the last. */
template <class A>
struct SteppedLevels
{
    float* levels;
    const float* steps;
    [[gnu::always_inline]] Lanes<A> lanes(int v) const noexcept
    {
        return steppedLevels<A>(levels[v], steps[v], std::make_integer_sequence<int, width<A>>{});
    }
    [[gnu::always_inline]] float frame(int v) const noexcept { return levels[v] += steps[v]; }
};

/** The mono pairs of voices mixed into a cleared output, voice by voice, kept in registers. */
template <class A>
[[gnu::always_inline]] inline void mixMonoVoices(const float* const* monos, const float* gainsLeft, const float* gainsRight, const float* levels,
                                                 int voices, float* left, float* right, int n) noexcept
{
    sumVoices<A, false>(MonoTerms<A, FixedLevels<A>>{monos, gainsLeft, gainsRight, {levels}}, voices, left, right, n);
}

/** mixMonoVoices at levels that step frame by frame (levels[v] += steps[v] before each frame, the
    sums one after the other); levels is left at the last frame's. */
template <class A>
[[gnu::always_inline]] inline void mixMonoVoicesRamp(const float* const* monos, const float* gainsLeft, const float* gainsRight, float* levels,
                                                     const float* steps, int voices, float* left, float* right, int n) noexcept
{
    sumVoices<A, false>(MonoTerms<A, SteppedLevels<A>>{monos, gainsLeft, gainsRight, {levels, steps}}, voices, left, right, n);
}

/** The stereo pairs of voices mixed into a cleared output, voice by voice, kept in registers. */
template <class A>
[[gnu::always_inline]] inline void mixStereoVoices(const float* const* lefts, const float* const* rights, const float* levels, int voices,
                                                   float* left, float* right, int n) noexcept
{
    sumVoices<A, false>(StereoTerms<A>{lefts, rights, levels}, voices, left, right, n);
}
} // namespace Loops
} // namespace
} // namespace Znt::SpanKernels
