#pragma once

#include <cstddef>
#include <cstdint>

namespace Olvex::J5M
{
/** The one radix-2 FFT of the project, shared by fftInPlace (interleaved complex values, in
    place) and the wavetable transform Tolvane::Dsp::FFT (separate real and imaginary arrays).
    Needs no tables: each stage takes one sine and cosine and runs a two-term recurrence in
    double precision for its twiddles, so any power-of-two size works. */
namespace FftCore
{
/** j with its low log2n bits reversed. */
[[nodiscard]] std::uint32_t reverseBits(std::uint32_t j, std::uint32_t log2n) noexcept;

/** Butterflies over n values already in bit-reversed order: value k is (re[k x stride],
    im[k x stride]). Forward takes the minus sign; neither direction scales. */
void butterflies(float* re, float* im, std::ptrdiff_t stride, std::uint32_t n, bool inverse) noexcept;
} // namespace FftCore
} // namespace Olvex::J5M
