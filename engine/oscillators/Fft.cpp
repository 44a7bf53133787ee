#include "engine/oscillators/Fft.h"

#include <bit>
#include <cassert>
#include <cmath>

namespace Tolvane::Dsp
{
FFT::FFT(std::uint32_t n) noexcept : size(n), log2Size(static_cast<std::uint32_t>(std::countr_zero(n)))
{
    assert(n != 0 && std::has_single_bit(n));
}

void FFT::transform(const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, bool inverse) const noexcept
{
    const std::uint32_t n = size;
    if (n == 0)
        return;

    // Bit-reversed copy: reversing all 32 bits and shifting keeps the low log2 n bits.
    for (std::uint32_t j = 0; j < n; ++j)
    {
        std::uint32_t r = j;
        r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
        r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
        r = ((r >> 4) & 0x0f0f0f0fu) | ((r & 0x0f0f0f0fu) << 4);
        r = ((r >> 8) & 0x00ff00ffu) | ((r & 0x00ff00ffu) << 8);
        r = (r >> 16) | (r << 16);
        r = log2Size == 0 ? 0 : r >> (32 - log2Size);
        dstRe[r] = srcRe[j];
        dstIm[r] = srcIm != nullptr ? srcIm[j] : 0.0f;
    }

    constexpr float twoPi = 6.28318530717958647692f;
    double theta = inverse ? static_cast<double>(twoPi) : -static_cast<double>(twoPi);
    for (std::uint32_t d = 2; d <= n && d != 0; d <<= 1)
    {
        theta *= 0.5;
        const double sinT = std::sin(theta);
        const double cosT = std::cos(theta);
        const double cos2T = 1.0 - 2.0 * sinT * sinT;
        const double sin2T = 2.0 * sinT * cosT;
        const double twoCos = 2.0 * cosT;
        const std::uint32_t half = d / 2;
        for (std::uint32_t b = 0; b < n; b += d)
        {
            double c1 = cosT, c2 = cos2T; // c(k-1), c(k-2)
            double s1 = -sinT, s2 = -sin2T;
            for (std::uint32_t k = 0; k < half; ++k)
            {
                const double c = twoCos * c1 - c2;
                const double s = twoCos * s1 - s2;
                c2 = c1;
                c1 = c;
                s2 = s1;
                s1 = s;
                const std::uint32_t i = b + k;
                const std::uint32_t j = i + half;
                const float tRe = static_cast<float>(c * dstRe[j] - s * dstIm[j]);
                const float tIm = static_cast<float>(c * dstIm[j] + s * dstRe[j]);
                dstRe[j] = dstRe[i] - tRe;
                dstIm[j] = dstIm[i] - tIm;
                dstRe[i] = dstRe[i] + tRe;
                dstIm[i] = dstIm[i] + tIm;
            }
        }
    }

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
