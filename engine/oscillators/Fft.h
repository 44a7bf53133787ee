#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

/** The largest |x[i]| of count values (0 for none), four lanes at a time. */
[[nodiscard]] float peakMagnitude(const float* x, std::size_t count) noexcept;

/** Split-complex FFT of one power-of-two size with its twiddles and bit-reversal swaps computed
    once, the butterflies four lanes at a time: for transforming many arrays of one size (the
    band-limited tables of a wavetable, an octave of 128 frames at a time). Its twiddles are
    exact to float rounding, so its results match FFT's within the float noise of either. */
class PlannedFFT
{
public:
    /** size must be a power of two, at least 1. Allocates its tables. */
    explicit PlannedFFT(std::uint32_t size);

    /** The plan of that size, made on first use and kept for the process (thread-safe). */
    [[nodiscard]] static const PlannedFFT& forSize(std::uint32_t size);

    /** Transforms (re, im), `size` values each, in place and unscaled: forward with the
        kernel exp(-2 pi i jk / N), inverse with exp(+2 pi i jk / N). */
    void transform(float* re, float* im, bool inverse) const noexcept;

    [[nodiscard]] std::uint32_t getSize() const noexcept { return size; }

private:
    template <bool inverse>
    void butterflies(float* re, float* im) const noexcept;

    std::uint32_t size;
    /** Index pairs (i, j), i < j, exchanged to put the input in bit-reversed order. */
    std::vector<std::uint32_t> swaps;
    /** The stage of span 2h reads entries [h, 2h): cos and sin of 2 pi k / (2h), k = 0..h-1. */
    std::vector<float> cosines;
    std::vector<float> sines;
};
} // namespace Tolvane::Dsp
