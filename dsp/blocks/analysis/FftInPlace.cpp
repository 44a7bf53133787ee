#include "dsp/blocks/analysis/FftInPlace.h"

#include "dsp/blocks/analysis/FftCore.h"

#include <bit>
#include <cmath>
#include <utility>

namespace Olvex::J5M
{
void fftInPlace(float* data, std::int32_t n, bool inverse, const float* phaseIncrements, std::int32_t startBin, float phaseScale) noexcept
{
    if (!data || n <= 0 || (n & (n - 1)) != 0)
        return;
    constexpr float pi = 3.14159265358979323846f;

    if (inverse && phaseIncrements && phaseScale > 0.0f)
        for (std::int32_t i = startBin + 1; i < n; ++i)
        {
            float& re = data[2 * i];
            float& im = data[2 * i + 1];
            const float magnitude = std::sqrt(re * re + im * im);
            float phase = std::atan2(im, re) + phaseIncrements[i] * phaseScale;
            if (phase > pi)
                phase -= 2.0f * pi;
            else if (phase < -pi)
                phase += 2.0f * pi;
            re = magnitude * std::cos(phase);
            im = magnitude * std::sin(phase);
        }

    // Bit-reversal reordering, then the shared butterflies over the interleaved values.
    const auto count = static_cast<std::uint32_t>(n);
    const auto log2n = static_cast<std::uint32_t>(std::countr_zero(count));
    for (std::uint32_t i = 0; i < count; ++i)
        if (const std::uint32_t j = FftCore::reverseBits(i, log2n); j > i)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    FftCore::butterflies(data, data + 1, 2, count, inverse);
}
} // namespace Olvex::J5M
