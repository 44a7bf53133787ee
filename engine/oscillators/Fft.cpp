#include "engine/oscillators/Fft.h"

#include "dsp/blocks/analysis/FftCore.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace Tolvane::Dsp
{
namespace Core = Olvex::J5M::FftCore;

FFT::FFT(std::uint32_t n) noexcept : size(n), log2Size(static_cast<std::uint32_t>(std::countr_zero(n)))
{
    assert(n != 0 && std::has_single_bit(n));
}

void FFT::transform(const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, bool inverse) const noexcept
{
    const std::uint32_t n = size;
    if (n == 0)
        return;

    for (std::uint32_t j = 0; j < n; ++j)
    {
        const std::uint32_t r = Core::reverseBits(j, log2Size);
        dstRe[r] = srcRe[j];
        dstIm[r] = srcIm != nullptr ? srcIm[j] : 0.0f;
    }
    Core::butterflies(dstRe, dstIm, 1, n, inverse);

    if (!inverse)
        return;
    const float scale = 1.0f / static_cast<float>(n);
    float peak = 0.0f;
    for (std::uint32_t j = 0; j < n; ++j)
    {
        dstRe[j] *= scale;
        dstIm[j] *= scale;
        peak = std::fmax(peak, std::fabs(dstRe[j]));
    }
    if (peak != 0.0f)
    {
        const float norm = 1.0f / peak;
        for (std::uint32_t j = 0; j < n; ++j)
            dstRe[j] *= norm;
    }
}
} // namespace Tolvane::Dsp

// PlannedFFT ----

namespace Tolvane::Dsp
{
namespace
{
using Lanes = xsimd::batch<float, xsimd::sse2>;
constexpr std::uint32_t laneCount = static_cast<std::uint32_t>(Lanes::size);
} // namespace

float peakMagnitude(const float* x, std::size_t count) noexcept
{
    // Largest of the absolute values: exact whatever the order, so the lanes change nothing.
    std::size_t i = 0;
    Lanes a(0.0f), b(0.0f);
    for (; i + 2 * laneCount <= count; i += 2 * laneCount)
    {
        a = xsimd::max(a, xsimd::abs(Lanes::load_unaligned(x + i)));
        b = xsimd::max(b, xsimd::abs(Lanes::load_unaligned(x + i + laneCount)));
    }
    alignas(16) float lanes[laneCount];
    xsimd::max(a, b).store_aligned(lanes);
    float peak = 0.0f;
    for (const float v : lanes)
        peak = std::fmax(peak, v);
    for (; i < count; ++i)
        peak = std::fmax(peak, std::fabs(x[i]));
    return peak;
}

PlannedFFT::PlannedFFT(std::uint32_t n) : size(n), cosines(std::max<std::uint32_t>(n, 1)), sines(std::max<std::uint32_t>(n, 1))
{
    assert(n != 0 && std::has_single_bit(n));
    const auto log2n = static_cast<std::uint32_t>(std::countr_zero(n));
    for (std::uint32_t j = 0; j < n; ++j)
        if (const std::uint32_t r = Core::reverseBits(j, log2n); j < r)
        {
            swaps.push_back(j);
            swaps.push_back(r);
        }
    // Each twiddle from its own sine and cosine in double: no recurrence error builds up.
    constexpr double twoPi = 6.283185307179586476925;
    for (std::uint32_t h = 1; h < n; h <<= 1)
        for (std::uint32_t k = 0; k < h; ++k)
        {
            const double angle = twoPi * static_cast<double>(k) / static_cast<double>(2 * h);
            cosines[h + k] = static_cast<float>(std::cos(angle));
            sines[h + k] = static_cast<float>(std::sin(angle));
        }
}

const PlannedFFT& PlannedFFT::forSize(std::uint32_t n)
{
    assert(n != 0 && std::has_single_bit(n));
    const auto k = static_cast<std::size_t>(std::countr_zero(n));
    // Made once under the lock, then read without it: the threads that build a wavetable's
    // tables ask for a plan for every table.
    static std::array<std::atomic<const PlannedFFT*>, 32> made{};
    if (const PlannedFFT* plan = made[k].load(std::memory_order_acquire))
        return *plan;
    static std::mutex lock;
    static std::array<std::unique_ptr<const PlannedFFT>, 32> plans;
    const std::lock_guard<std::mutex> guard(lock);
    if (!plans[k])
    {
        plans[k] = std::make_unique<const PlannedFFT>(n);
        made[k].store(plans[k].get(), std::memory_order_release);
    }
    return *plans[k];
}

void PlannedFFT::transform(float* re, float* im, bool inverse) const noexcept
{
    for (std::size_t p = 0; p < swaps.size(); p += 2)
    {
        std::swap(re[swaps[p]], re[swaps[p + 1]]);
        std::swap(im[swaps[p]], im[swaps[p + 1]]);
    }
    if (inverse)
        butterflies<true>(re, im);
    else
        butterflies<false>(re, im);
}

template <bool inverse>
void PlannedFFT::butterflies(float* re, float* im) const noexcept
{
    const std::uint32_t n = size;
    // Spans 2 and 4 together, one group of four values at a time: their twiddles are 1 and +-i.
    std::uint32_t h = 1;
    if (n >= 4)
    {
        for (std::uint32_t b = 0; b < n; b += 4)
        {
            const float r0 = re[b] + re[b + 1], i0 = im[b] + im[b + 1];
            const float r1 = re[b] - re[b + 1], i1 = im[b] - im[b + 1];
            const float r2 = re[b + 2] + re[b + 3], i2 = im[b + 2] + im[b + 3];
            const float r3 = re[b + 2] - re[b + 3], i3 = im[b + 2] - im[b + 3];
            // The odd half's second value turns by -i (forward) or +i (inverse).
            const float t3r = inverse ? -i3 : i3;
            const float t3i = inverse ? r3 : -r3;
            re[b] = r0 + r2;
            im[b] = i0 + i2;
            re[b + 2] = r0 - r2;
            im[b + 2] = i0 - i2;
            re[b + 1] = r1 + t3r;
            im[b + 1] = i1 + t3i;
            re[b + 3] = r1 - t3r;
            im[b + 3] = i1 - t3i;
        }
        h = 4;
    }
    else if (n == 2)
    {
        const float r = re[1], i = im[1];
        re[1] = re[0] - r;
        im[1] = im[0] - i;
        re[0] += r;
        im[0] += i;
        return;
    }

    for (; h < n; h <<= 1)
    {
        const float* c = cosines.data() + h;
        const float* s = sines.data() + h;
        for (std::uint32_t b = 0; b < n; b += 2 * h)
        {
            float* aRe = re + b;
            float* aIm = im + b;
            float* bRe = aRe + h;
            float* bIm = aIm + h;
            for (std::uint32_t k = 0; k < h; k += laneCount)
            {
                const Lanes wr = Lanes::load_unaligned(c + k);
                const Lanes ws = inverse ? Lanes::load_unaligned(s + k) : -Lanes::load_unaligned(s + k);
                const Lanes xr = Lanes::load_unaligned(bRe + k);
                const Lanes xi = Lanes::load_unaligned(bIm + k);
                const Lanes tr = wr * xr - ws * xi;
                const Lanes ti = wr * xi + ws * xr;
                const Lanes ur = Lanes::load_unaligned(aRe + k);
                const Lanes ui = Lanes::load_unaligned(aIm + k);
                (ur - tr).store_unaligned(bRe + k);
                (ui - ti).store_unaligned(bIm + k);
                (ur + tr).store_unaligned(aRe + k);
                (ui + ti).store_unaligned(aIm + k);
            }
        }
    }
}
} // namespace Tolvane::Dsp
