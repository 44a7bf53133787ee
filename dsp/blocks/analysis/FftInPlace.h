#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The library's complex radix-2 FFT over n values held as 2n interleaved floats (real,
    imaginary), in place; n a power of two. Neither direction scales, so forward then inverse
    gives n times the input. For an inverse transform with phaseIncrements and phaseScale > 0,
    every bin i with startBin < i < n is first turned by phaseIncrements[i] x phaseScale radians. */
void fftInPlace(float* data, std::int32_t n, bool inverse, const float* phaseIncrements = nullptr, std::int32_t startBin = 0,
                float phaseScale = 0.0f) noexcept;
} // namespace Olvex::J5M
