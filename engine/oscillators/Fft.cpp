#include "engine/oscillators/Fft.h"

#include "dsp/blocks/analysis/FftCore.h"

#include <bit>
#include <cassert>
#include <cmath>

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
