#pragma once

#include "engine/instrument/SpanKernelLoops.h"
#include "platform/base/LaneIsa.h"

/** Small loops over the frames of a render span, a vector of frames at a time where the scalar
    loop would take one (SpanKernelLoops.h writes each once over the vector type). Each makes the
    products and sums its scalar form makes, rounded the same way, so a span renders bit for bit
    as before. Spans of avxFrames or more take the AVX form where the lane kernels run AVX
    (Tolvane::laneKernelsUseAvx), shorter ones the inline SSE2 form: a host may call with a frame
    or two, where a call (or a library memset) costs more than the work. */
namespace Znt::SpanKernels
{
using Baseline = xsimd::sse2;

/** The AVX forms (SpanKernelsAvx.cpp, built for AVX): the loops of SpanKernelLoops.h in eight
    lanes; call only where Tolvane::laneKernelsUseAvx. */
void addAvx(const float* src, float* out, int n) noexcept;
void addScaledAvx(const float* src, float* out, float g, int n) noexcept;
void monoPairAvx(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept;
void addMonoPairAvx(const float* mono, float gainLeft, float gainRight, float level, float* left, float* right, int n) noexcept;
void scaleAvx(float* out, float g, int n) noexcept;
[[nodiscard]] bool allFiniteAvx(const float* x, int n) noexcept;
[[nodiscard]] bool addPairIfFiniteAvx(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept;
/** The mono pairs of voices mixed into a cleared output, voice by voice: left[i] = 0 + (0 +
    gainsLeft[v] × monos[v][i]) × levels[v] summed over v in order, and the same on the right,
    over [0, n); the sums addMonoPair makes into the cleared pair, one voice after the other,
    kept in registers. */
void mixMonoVoicesAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, const float* levels, int voices,
                      float* left, float* right, int n) noexcept;
/** mixMonoVoicesAvx at levels that step frame by frame: before each frame, levels[v] += steps[v]
    (the sums one after the other, as rampGains makes them); levels is left at the last frame's. */
void mixMonoVoicesRampAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, float* levels,
                          const float* steps, int voices, float* left, float* right, int n) noexcept;
/** The stereo pairs of voices mixed into a cleared output, voice by voice: left[i] = 0 +
    lefts[v][i] × levels[v] summed over v in order, and the same on the right, over [0, n). */
void mixStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept;
void addStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept;
void monoPairsAvx(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight, int voices,
                  float* const* lefts, float* const* rights, int n) noexcept;
void addMonoPairRampAvx(const float* mono, float gainLeft, float gainRight, float& level, float step, float* left, float* right,
                        int n) noexcept;
void addPairRampAvx(const float* srcLeft, const float* srcRight, float& level, float step, float* left, float* right, int n) noexcept;
void addPairGainsAvx(const float* srcLeft, const float* srcRight, const float* gains, float* left, float* right, int n) noexcept;
/** Spans from which a kernel takes its AVX form (shorter ones stay inline). */
inline constexpr int avxFrames = 16;
/** Whether a span of n frames takes the AVX form. */
[[nodiscard]] inline bool wide(int n) noexcept
{
    return n >= avxFrames && Tolvane::laneKernelsUseAvx;
}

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
    if (wide(n))
        return addAvx(src, out, n);
    Loops::add<Baseline>(src, out, n);
}

/** out[i] += src[i] × g over [0, n). */
[[gnu::always_inline]] inline void addScaled(const float* src, float* out, float g, int n) noexcept
{
    if (wide(n))
        return addScaledAvx(src, out, g, n);
    Loops::addScaled<Baseline>(src, out, g, n);
}

/** left[i] += lefts[v][i] × levels[v] for each v in order, and the same on the right, over
    [0, n): the sums addScaled makes, one voice after the other, kept in registers. */
[[gnu::always_inline]] inline void addStereoVoices(const float* const* lefts, const float* const* rights, const float* levels,
                                                   int voices, float* left, float* right, int n) noexcept
{
    if (wide(n))
        return addStereoVoicesAvx(lefts, rights, levels, voices, left, right, n);
    Loops::addStereoVoices<Baseline>(lefts, rights, levels, voices, left, right, n);
}

/** The pair a mono signal makes in a cleared pair (0 + gain × x, per channel), added at a level:
    left[i] += (0 + gainLeft × mono[i]) × level, and the same on the right, over [0, n). */
[[gnu::always_inline]] inline void addMonoPair(const float* mono, float gainLeft, float gainRight, float level, float* left,
                                               float* right, int n) noexcept
{
    if (wide(n))
        return addMonoPairAvx(mono, gainLeft, gainRight, level, left, right, n);
    Loops::addMonoPair<Baseline>(mono, gainLeft, gainRight, level, left, right, n);
}

/** The pair a mono signal makes in a cleared pair: left[i] = 0 + gainLeft × mono[i], and the
    same on the right, over [0, n). */
[[gnu::always_inline]] inline void monoPair(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept
{
    if (wide(n))
        return monoPairAvx(mono, gainLeft, gainRight, left, right, n);
    Loops::monoPair<Baseline>(mono, gainLeft, gainRight, left, right, n);
}

/** monoPair of each voice: lefts[v][i] = 0 + gainsLeft[v] × monos[v][offset + i], and the same on
    the right, over [0, n), voice after voice. */
[[gnu::always_inline]] inline void monoPairs(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight,
                                             int voices, float* const* lefts, float* const* rights, int n) noexcept
{
    if (wide(n))
        return monoPairsAvx(monos, offset, gainsLeft, gainsRight, voices, lefts, rights, n);
    Loops::monoPairs<Baseline>(monos, offset, gainsLeft, gainsRight, voices, lefts, rights, n);
}

/** addMonoPair at a level stepping by step per frame (level += step before each frame's
    product): left[i] += (0 + gainLeft × mono[i]) × level, the same on the right; level is left
    at the last frame's. */
[[gnu::always_inline]] inline void addMonoPairRamp(const float* mono, float gainLeft, float gainRight, float& level, float step,
                                                   float* left, float* right, int n) noexcept
{
    if (wide(n))
        return addMonoPairRampAvx(mono, gainLeft, gainRight, level, step, left, right, n);
    if (n < 4)
    {
        // A frame or two: the steps and products as they come, without the ramp piece.
        for (int i = 0; i < n; ++i)
        {
            level += step;
            left[i] += (0.0f + gainLeft * mono[i]) * level;
            right[i] += (0.0f + gainRight * mono[i]) * level;
        }
        return;
    }
    Loops::addMonoPairRamp<Baseline>(mono, gainLeft, gainRight, level, step, left, right, n);
}

/** A pair added at a level stepping by step per frame (level += step before each frame's
    product): left[i] += srcLeft[i] × level, the same on the right; level is left at the last
    frame's. */
[[gnu::always_inline]] inline void addPairRamp(const float* srcLeft, const float* srcRight, float& level, float step, float* left,
                                               float* right, int n) noexcept
{
    if (wide(n))
        return addPairRampAvx(srcLeft, srcRight, level, step, left, right, n);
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
    Loops::addPairRamp<Baseline>(srcLeft, srcRight, level, step, left, right, n);
}

/** Frames of gains addPairGains takes at once. */
inline constexpr int gainFrames = Loops::rampFrames;

/** A pair added at a gain per frame: left[i] += srcLeft[i] × gains[i], the same on the right,
    over [0, n), n at most gainFrames, gains aligned to 32 bytes. */
[[gnu::always_inline]] inline void addPairGains(const float* srcLeft, const float* srcRight, const float* gains, float* left, float* right,
                                                int n) noexcept
{
    if (wide(n))
        return addPairGainsAvx(srcLeft, srcRight, gains, left, right, n);
    Loops::addPairGains<Baseline>(srcLeft, srcRight, gains, left, right, n);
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
    if (wide(n))
        return scaleAvx(out, g, n);
    Loops::scale<Baseline>(out, g, n);
}

/** True when every sample of [0, n) is finite. */
[[gnu::always_inline]] inline bool allFinite(const float* x, int n) noexcept
{
    if (wide(n))
        return allFiniteAvx(x, n);
    return Loops::allFinite<Baseline>(x, n);
}

/** A pair added when it is all finite: when every sample of srcLeft and srcRight over [0, n)
    is, left[i] += srcLeft[i] and right[i] += srcRight[i] and true; else nothing is added and
    false. A layer's span into the output in one call. */
[[gnu::always_inline]] inline bool addPairIfFinite(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept
{
    if (wide(n))
        return addPairIfFiniteAvx(srcLeft, srcRight, left, right, n);
    if (!allFinite(srcLeft, n) || !allFinite(srcRight, n))
        return false;
    add(srcLeft, left, n);
    add(srcRight, right, n);
    return true;
}
} // namespace Znt::SpanKernels
