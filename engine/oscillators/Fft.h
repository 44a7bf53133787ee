#pragma once

#include <cstdint>

namespace Tolvane::Dsp
{
/** Radix-2 decimation-in-time FFT of one power-of-two size, out of place, with the wavetables'
    scaling: a thin wrapper over the DSP library's one FFT core (dsp/blocks/analysis/FftCore.h),
    which needs no tables, so building a transform costs nothing and any size up to 2^31 works. */
class FFT
{
public:
    /** size must be a power of two, at least 1. */
    explicit FFT(std::uint32_t size) noexcept;

    /** Transforms srcRe/srcIm (srcIm may be null: a real input) into dstRe/dstIm.

        The source and destination arrays must be distinct; each holds `size` values.
        The forward transform is unscaled. The inverse one is scaled by 1/size and then its
        real output is normalised to a peak of exactly 1 (unless it is all zero). */
    void transform(const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, bool inverse) const noexcept;

    [[nodiscard]] std::uint32_t getSize() const noexcept { return size; }
    [[nodiscard]] std::uint32_t getLog2Size() const noexcept { return log2Size; }

private:
    std::uint32_t size;
    std::uint32_t log2Size;
};
} // namespace Tolvane::Dsp
