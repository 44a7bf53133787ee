#include "dsp/blocks/analysis/FftInPlace.h"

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

    // Bit-reversal reordering of the complex values.
    for (std::int32_t i = 0, j = 0; i < n; ++i)
    {
        if (j > i)
        {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        std::int32_t bit = n >> 1;
        while (bit >= 1 && (j & bit))
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }

    // Butterflies; each stage takes one sine and cosine and advances its twiddle by rotation.
    const double sign = inverse ? 1.0 : -1.0;
    const std::int32_t floats = 2 * n;
    for (std::int32_t span = 2; span < floats; span *= 2)
    {
        const std::int32_t step = 2 * span;
        const double theta = sign * (2.0 * 3.14159265358979323846 / span);
        const double wpr = std::cos(theta) - 1.0; // -2 sin^2(theta/2), computed as written
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (std::int32_t m = 0; m < span; m += 2)
        {
            for (std::int32_t i = m; i < floats; i += step)
            {
                const std::int32_t j = i + span;
                const double tr = wr * data[j] - wi * data[j + 1];
                const double ti = wr * data[j + 1] + wi * data[j];
                data[j] = static_cast<float>(data[i] - tr);
                data[j + 1] = static_cast<float>(data[i + 1] - ti);
                data[i] = static_cast<float>(data[i] + tr);
                data[i + 1] = static_cast<float>(data[i + 1] + ti);
            }
            const double t = wr;
            wr = wr + wr * wpr - wi * wpi;
            wi = wi + wi * wpr + t * wpi;
        }
    }
}
} // namespace Olvex::J5M
