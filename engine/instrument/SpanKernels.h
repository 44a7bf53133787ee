#pragma once

#include <algorithm>

#include <emmintrin.h>

/** Small loops over the frames of a render span, four frames at a time where the scalar loop
    would take one. Each makes the products and sums its scalar form makes, rounded the same
    way (one multiply or add per sample, in the same order), so a span renders bit for bit as
    before; the scalar tail takes the last frames of an odd count. Inline: a host may call with
    a frame or two, where a call (or a library memset) costs more than the work. */
namespace Znt::SpanKernels
{
/** True where the CPU runs AVX (asked once). */
[[nodiscard]] bool cpuRunsAvx() noexcept;
/** cpuRunsAvx, taken at start-up: a flag the kernels test without a guard (read before the
    start-up sets it, it is false and the kernels take their SSE2 forms, which sum alike). */
extern const bool runsAvx;
/** The AVX forms of add, addScaled, addMonoPair, monoPair, scale, allFinite and addPairIfFinite
    (SpanKernelsAvx.cpp): the same sums and products in eight lanes; only where cpuRunsAvx. */
void addAvx(const float* src, float* out, int n) noexcept;
void addScaledAvx(const float* src, float* out, float g, int n) noexcept;
void monoPairAvx(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept;
void addMonoPairAvx(const float* mono, float gainLeft, float gainRight, float level, float* left, float* right, int n) noexcept;
void scaleAvx(float* out, float g, int n) noexcept;
[[nodiscard]] bool allFiniteAvx(const float* x, int n) noexcept;
[[nodiscard]] bool addPairIfFiniteAvx(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept;
/** The mono pairs of voices mixed into a cleared output, voice by voice (SpanKernelsAvx.cpp):
    left[i] = 0 + (0 + gainsLeft[v] × monos[v][i]) × levels[v] summed over v in order, and the
    same on the right, over [0, n); the sums addMonoPair makes into the cleared pair, one voice
    after the other, kept in registers. Only where runsAvx. */
void mixMonoVoicesAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, const float* levels, int voices,
                      float* left, float* right, int n) noexcept;
/** mixMonoVoicesAvx at levels that step frame by frame: before each frame, levels[v] += steps[v]
    (the sums one after the other, as rampGains makes them), then left[i] = 0 + (0 +
    gainsLeft[v] × monos[v][i]) × levels[v] summed over v in order, and the same on the right,
    over [0, n); levels is left at the last frame's. Only where runsAvx. */
void mixMonoVoicesRampAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, float* levels,
                          const float* steps, int voices, float* left, float* right, int n) noexcept;
/** The stereo pairs of voices mixed into a cleared output, voice by voice (SpanKernelsAvx.cpp):
    left[i] = 0 + lefts[v][i] × levels[v] summed over v in order, and the same on the right, over
    [0, n); the sums addScaled makes into the cleared output, one voice after the other, kept in
    registers. Only where runsAvx. */
void mixStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept;
/** The pairs of voices added at their levels, voice by voice (SpanKernelsAvx.cpp): left[i] +=
    lefts[v][i] × levels[v] for each v in order, and the same on the right, over [0, n); the sums
    addScaled makes, one voice after the other, kept in registers. Only where runsAvx. */
void addStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept;
/** monoPair of each voice (SpanKernelsAvx.cpp): lefts[v][i] = 0 + gainsLeft[v] × monos[v][offset
    + i], and the same on the right, over [0, n), voice after voice. Only where runsAvx. */
void monoPairsAvx(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight, int voices,
                  float* const* lefts, float* const* rights, int n) noexcept;
/** The AVX forms of addMonoPairRamp and addPairRamp (SpanKernelsAvx.cpp); only where runsAvx. */
void addMonoPairRampAvx(const float* mono, float gainLeft, float gainRight, float& level, float step, float* left, float* right,
                        int n) noexcept;
void addPairRampAvx(const float* srcLeft, const float* srcRight, float& level, float step, float* left, float* right, int n) noexcept;
/** Spans from which a kernel takes its AVX form (shorter ones stay inline). */
inline constexpr int avxFrames = 16;

/** Zeroes [p, p + n): up to four frames without a library call. */
[[gnu::always_inline]] inline void clear(float* p, int n) noexcept
{
    switch (n)
    {
    case 4: p[3] = 0.0f; [[fallthrough]];
    case 3: p[2] = 0.0f; [[fallthrough]];
    case 2: p[1] = 0.0f; [[fallthrough]];
    case 1: p[0] = 0.0f; return;
    default:
        if (n > 0)
            std::fill(p, p + n, 0.0f);
    }
}

/** out[i] += src[i] over [0, n). */
[[gnu::always_inline]] inline void add(const float* src, float* out, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addAvx(src, out, n);
        return;
    }
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_loadu_ps(src + i)));
    for (; i < n; ++i)
        out[i] += src[i];
}

/** out[i] += src[i] × g over [0, n). */
[[gnu::always_inline]] inline void addScaled(const float* src, float* out, float g, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addScaledAvx(src, out, g, n);
        return;
    }
    int i = 0;
    if (n >= 4)
    {
        const __m128 gain = _mm_set1_ps(g);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(_mm_loadu_ps(src + i), gain)));
    }
    for (; i < n; ++i)
        out[i] += src[i] * g;
}

/** addStereoVoicesAvx, also for short spans: left[i] += lefts[v][i] × levels[v] for each v in
    order, and the same on the right, over [0, n). */
[[gnu::always_inline]] inline void addStereoVoices(const float* const* lefts, const float* const* rights, const float* levels,
                                                   int voices, float* left, float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addStereoVoicesAvx(lefts, rights, levels, voices, left, right, n);
        return;
    }
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 l = _mm_loadu_ps(left + i);
        __m128 r = _mm_loadu_ps(right + i);
        for (int v = 0; v < voices; ++v)
        {
            const __m128 g = _mm_set1_ps(levels[v]);
            l = _mm_add_ps(l, _mm_mul_ps(_mm_loadu_ps(lefts[v] + i), g));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(rights[v] + i), g));
        }
        _mm_storeu_ps(left + i, l);
        _mm_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
    {
        float l = left[i];
        float r = right[i];
        for (int v = 0; v < voices; ++v)
        {
            l += lefts[v][i] * levels[v];
            r += rights[v][i] * levels[v];
        }
        left[i] = l;
        right[i] = r;
    }
}

/** The pair a mono signal makes in a cleared pair (0 + gain × x, per channel), added at a level:
    left[i] += (0 + gainLeft × mono[i]) × level, and the same on the right, over [0, n). */
[[gnu::always_inline]] inline void addMonoPair(const float* mono, float gainLeft, float gainRight, float level, float* left,
                                               float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addMonoPairAvx(mono, gainLeft, gainRight, level, left, right, n);
        return;
    }
    int i = 0;
    if (n >= 4)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 gl = _mm_set1_ps(gainLeft);
        const __m128 gr = _mm_set1_ps(gainRight);
        const __m128 g = _mm_set1_ps(level);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps(mono + i);
            _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(_mm_add_ps(zero, _mm_mul_ps(gl, x)), g)));
            _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(_mm_add_ps(zero, _mm_mul_ps(gr, x)), g)));
        }
    }
    for (; i < n; ++i)
    {
        left[i] += (0.0f + gainLeft * mono[i]) * level;
        right[i] += (0.0f + gainRight * mono[i]) * level;
    }
}

/** The pair a mono signal makes in a cleared pair: left[i] = 0 + gainLeft × mono[i], and the
    same on the right, over [0, n). */
[[gnu::always_inline]] inline void monoPair(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        monoPairAvx(mono, gainLeft, gainRight, left, right, n);
        return;
    }
    int i = 0;
    if (n >= 4)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 gl = _mm_set1_ps(gainLeft);
        const __m128 gr = _mm_set1_ps(gainRight);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps(mono + i);
            _mm_storeu_ps(left + i, _mm_add_ps(zero, _mm_mul_ps(gl, x)));
            _mm_storeu_ps(right + i, _mm_add_ps(zero, _mm_mul_ps(gr, x)));
        }
    }
    for (; i < n; ++i)
    {
        left[i] = 0.0f + gainLeft * mono[i];
        right[i] = 0.0f + gainRight * mono[i];
    }
}

/** monoPairsAvx, also for short spans. */
[[gnu::always_inline]] inline void monoPairs(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight,
                                             int voices, float* const* lefts, float* const* rights, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        monoPairsAvx(monos, offset, gainsLeft, gainsRight, voices, lefts, rights, n);
        return;
    }
    for (int v = 0; v < voices; ++v)
        monoPair(monos[v] + offset, gainsLeft[v], gainsRight[v], lefts[v], rights[v], n);
}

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

/** Runs body(at, count, gains) over n frames in pieces of up to rampFrames, gains holding each
    piece's levels from rampGains (level left at the last frame's). */
template <typename Body>
[[gnu::always_inline]] inline void forEachRampPiece(float& level, float step, int n, Body&& body) noexcept
{
    alignas(16) float gains[rampFrames];
    for (int at = 0; at < n; at += rampFrames)
    {
        const int c = std::min(rampFrames, n - at);
        rampGains(gains, level, step, c);
        body(at, c, gains);
    }
}

/** addMonoPair at a level stepping by step per frame (level += step before each frame's
    product): left[i] += (0 + gainLeft × mono[i]) × level, the same on the right; level is left
    at the last frame's. */
[[gnu::always_inline]] inline void addMonoPairRamp(const float* mono, float gainLeft, float gainRight, float& level, float step,
                                                   float* left, float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addMonoPairRampAvx(mono, gainLeft, gainRight, level, step, left, right, n);
        return;
    }
    if (n < 4)
    {
        for (int i = 0; i < n; ++i)
        {
            level += step;
            left[i] += (0.0f + gainLeft * mono[i]) * level;
            right[i] += (0.0f + gainRight * mono[i]) * level;
        }
        return;
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 gl = _mm_set1_ps(gainLeft);
    const __m128 gr = _mm_set1_ps(gainRight);
    forEachRampPiece(level, step, n, [&](int at, int c, const float* gains) {
        const float* x = mono + at;
        float* l = left + at;
        float* r = right + at;
        int i = 0;
        for (; i + 4 <= c; i += 4)
        {
            const __m128 v = _mm_loadu_ps(x + i);
            const __m128 g = _mm_load_ps(gains + i);
            _mm_storeu_ps(l + i, _mm_add_ps(_mm_loadu_ps(l + i), _mm_mul_ps(_mm_add_ps(zero, _mm_mul_ps(gl, v)), g)));
            _mm_storeu_ps(r + i, _mm_add_ps(_mm_loadu_ps(r + i), _mm_mul_ps(_mm_add_ps(zero, _mm_mul_ps(gr, v)), g)));
        }
        for (; i < c; ++i)
        {
            l[i] += (0.0f + gainLeft * x[i]) * gains[i];
            r[i] += (0.0f + gainRight * x[i]) * gains[i];
        }
    });
}

/** A pair added at a level stepping by step per frame (level += step before each frame's
    product): left[i] += srcLeft[i] × level, the same on the right; level is left at the last
    frame's. */
[[gnu::always_inline]] inline void addPairRamp(const float* srcLeft, const float* srcRight, float& level, float step, float* left,
                                               float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
    {
        addPairRampAvx(srcLeft, srcRight, level, step, left, right, n);
        return;
    }
    if (n < 4)
    {
        for (int i = 0; i < n; ++i)
        {
            level += step;
            left[i] += srcLeft[i] * level;
            right[i] += srcRight[i] * level;
        }
        return;
    }
    forEachRampPiece(level, step, n, [&](int at, int c, const float* gains) {
        const float* a = srcLeft + at;
        const float* b = srcRight + at;
        float* l = left + at;
        float* r = right + at;
        int i = 0;
        for (; i + 4 <= c; i += 4)
        {
            const __m128 g = _mm_load_ps(gains + i);
            _mm_storeu_ps(l + i, _mm_add_ps(_mm_loadu_ps(l + i), _mm_mul_ps(_mm_loadu_ps(a + i), g)));
            _mm_storeu_ps(r + i, _mm_add_ps(_mm_loadu_ps(r + i), _mm_mul_ps(_mm_loadu_ps(b + i), g)));
        }
        for (; i < c; ++i)
        {
            l[i] += a[i] * gains[i];
            r[i] += b[i] * gains[i];
        }
    });
}

/** out[i] *= g over [0, n). */
[[gnu::always_inline]] inline void scale(float* out, float g, int n) noexcept
{
    if (n == 1)
    {
        // A host's one-frame call.
        out[0] *= g;
        return;
    }
    if (n >= avxFrames && runsAvx)
    {
        scaleAvx(out, g, n);
        return;
    }
    int i = 0;
    if (n >= 4)
    {
        const __m128 gain = _mm_set1_ps(g);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), gain));
    }
    for (; i < n; ++i)
        out[i] *= g;
}

/** True when every sample of [0, n) is finite: x − x is 0 for a finite x and NaN otherwise,
    and the sums (per lane) stay 0 until a NaN comes. */
[[gnu::always_inline]] inline bool allFinite(const float* x, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
        return allFiniteAvx(x, n);
    float sum = 0.0f;
    int i = 0;
    if (n >= 8)
    {
        __m128 lanes = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps(x + i);
            lanes = _mm_add_ps(lanes, _mm_sub_ps(v, v));
        }
        if (_mm_movemask_ps(_mm_cmpneq_ps(lanes, _mm_setzero_ps())) != 0)
            return false;
    }
    for (; i < n; ++i)
        sum += x[i] - x[i];
    return sum == 0.0f;
}

/** A pair added when it is all finite: when every sample of srcLeft and srcRight over [0, n)
    is (allFinite of each), left[i] += srcLeft[i] and right[i] += srcRight[i] (add of each) and
    true; else nothing is added and false. A layer's span into the output in one call. */
[[gnu::always_inline]] inline bool addPairIfFinite(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept
{
    if (n >= avxFrames && runsAvx)
        return addPairIfFiniteAvx(srcLeft, srcRight, left, right, n);
    if (!allFinite(srcLeft, n) || !allFinite(srcRight, n))
        return false;
    add(srcLeft, left, n);
    add(srcRight, right, n);
    return true;
}
} // namespace Znt::SpanKernels
