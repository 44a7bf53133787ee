#include "dsp/blocks/analysis/FftCore.h"

#include <cmath>

namespace Olvex::J5M::FftCore
{
std::uint32_t reverseBits(std::uint32_t r, std::uint32_t log2n) noexcept
{
    // Reversing all 32 bits and shifting keeps the low log2n bits.
    r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
    r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
    r = ((r >> 4) & 0x0f0f0f0fu) | ((r & 0x0f0f0f0fu) << 4);
    r = ((r >> 8) & 0x00ff00ffu) | ((r & 0x00ff00ffu) << 8);
    r = (r >> 16) | (r << 16);
    return log2n == 0 ? 0 : r >> (32 - log2n);
}

void butterflies(float* re, float* im, std::ptrdiff_t stride, std::uint32_t n, bool inverse) noexcept
{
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
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(b + k) * stride;
                const std::ptrdiff_t j = i + static_cast<std::ptrdiff_t>(half) * stride;
                const float tRe = static_cast<float>(c * re[j] - s * im[j]);
                const float tIm = static_cast<float>(c * im[j] + s * re[j]);
                re[j] = re[i] - tRe;
                im[j] = im[i] - tIm;
                re[i] = re[i] + tRe;
                im[i] = im[i] + tIm;
            }
        }
    }
}
} // namespace Olvex::J5M::FftCore
