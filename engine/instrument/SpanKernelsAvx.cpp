// The span kernels in eight AVX lanes: SpanKernelLoops.h instantiated for AVX. Built with -mavx
// (no FMA, no contraction, so each lane makes the SSE2 form's products and sums) and called only
// where the lane kernels run AVX. The loops have internal linkage and each entry inlines all it
// calls (flatten): no AVX copy of a function other objects call.

#include "engine/instrument/SpanKernelLoops.h"

namespace Znt::SpanKernels
{
using Avx = xsimd::avx;

[[gnu::flatten]] void addMonoPairAvx(const float* mono, float gainLeft, float gainRight, float level, float* left, float* right, int n) noexcept
{
    Loops::addMonoPair<Avx>(mono, gainLeft, gainRight, level, left, right, n);
}

[[gnu::flatten]] void mixMonoVoicesAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, const float* levels, int voices,
                      float* left, float* right, int n) noexcept
{
    Loops::mixMonoVoices<Avx>(monos, gainsLeft, gainsRight, levels, voices, left, right, n);
}

[[gnu::flatten]] void mixMonoVoicesRampAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, float* levels,
                          const float* steps, int voices, float* left, float* right, int n) noexcept
{
    Loops::mixMonoVoicesRamp<Avx>(monos, gainsLeft, gainsRight, levels, steps, voices, left, right, n);
}

[[gnu::flatten]] void mixStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept
{
    Loops::mixStereoVoices<Avx>(lefts, rights, levels, voices, left, right, n);
}

[[gnu::flatten]] void addStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept
{
    Loops::addStereoVoices<Avx>(lefts, rights, levels, voices, left, right, n);
}

[[gnu::flatten]] void addMonoPairRampAvx(const float* mono, float gainLeft, float gainRight, float& level, float step, float* left, float* right,
                        int n) noexcept
{
    Loops::addMonoPairRamp<Avx>(mono, gainLeft, gainRight, level, step, left, right, n);
}

[[gnu::flatten]] void addPairRampAvx(const float* srcLeft, const float* srcRight, float& level, float step, float* left, float* right, int n) noexcept
{
    Loops::addPairRamp<Avx>(srcLeft, srcRight, level, step, left, right, n);
}

[[gnu::flatten]] void addPairGainsAvx(const float* srcLeft, const float* srcRight, const float* gains, float* left, float* right, int n) noexcept
{
    Loops::addPairGains<Avx>(srcLeft, srcRight, gains, left, right, n);
}

[[gnu::flatten]] void addAvx(const float* src, float* out, int n) noexcept
{
    Loops::add<Avx>(src, out, n);
}

[[gnu::flatten]] void addScaledAvx(const float* src, float* out, float g, int n) noexcept
{
    Loops::addScaled<Avx>(src, out, g, n);
}

[[gnu::flatten]] void monoPairAvx(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept
{
    Loops::monoPair<Avx>(mono, gainLeft, gainRight, left, right, n);
}

[[gnu::flatten]] void monoPairsAvx(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight, int voices,
                  float* const* lefts, float* const* rights, int n) noexcept
{
    Loops::monoPairs<Avx>(monos, offset, gainsLeft, gainsRight, voices, lefts, rights, n);
}

[[gnu::flatten]] void scaleAvx(float* out, float g, int n) noexcept
{
    Loops::scale<Avx>(out, g, n);
}

[[gnu::flatten]] bool allFiniteAvx(const float* x, int n) noexcept
{
    return Loops::allFinite<Avx>(x, n);
}

[[gnu::flatten]] bool addPairIfFiniteAvx(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept
{
    return Loops::addPairIfFinite<Avx>(srcLeft, srcRight, left, right, n);
}
} // namespace Znt::SpanKernels
