#include "SpectralOverlapFFT.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void SpectralOverlapFFT::reset(float inverseSampleRate) noexcept
{
    std::fill(std::begin(power), std::end(power), 1.0f);
    std::fill(std::begin(gain), std::end(gain), 1.0f);
    ratePhase = 0.0f;
    inverseRate = inverseSampleRate;
}

float SpectralOverlapFFT::harmonicDistance(float j, float h) noexcept
{
    if (!(h > 0.0f) || j <= h)
        return 10000.0f;
    // The nearest multiple among M = 2 .. the first with M h >= j: that first one or the one
    // before it, found directly instead of walking every multiple.
    auto m = static_cast<std::int64_t>(std::ceil(j / h));
    m = std::max<std::int64_t>(m, 2);
    while (static_cast<float>(m) * h < j)
        ++m;
    while (m > 2 && static_cast<float>(m - 1) * h >= j)
        --m;
    float d = std::fabs(static_cast<float>(m) * h - j);
    if (m - 1 >= 2)
        d = std::min(d, std::fabs(static_cast<float>(m - 1) * h - j));
    return d;
}

void SpectralOverlapFFT::processFrame(float* s, std::int32_t n) noexcept
{
    n = std::min(n, frameSize);
    float up = attack, down = release;
    if (firstFrame)
    {
        firstFrame = false;
        up = down = 1.0f;
    }
    for (std::int32_t j = 0; j < n; j += 2)
        power[j / 2] = s[j] * s[j] + s[j + 1] * s[j + 1];

    ratePhase += rate;
    if (ratePhase > 1.0f)
    {
        ratePhase -= 1.0f;
        for (std::int32_t k = 0; k < n / 2; ++k)
            mask[k] = dissolveProbability > randomUnipolar();
    }

    std::int32_t lo = bandLow, hi = n;
    if (bandLow > bandHigh)
    {
        lo = 0;
        hi = bandLow;
    }
    const float spacing = harmonizeFrequency * 4096.0f * inverseRate;
    for (std::int32_t j = 0; j < n; j += 2)
    {
        const std::int32_t k = j / 2;
        const std::int32_t mirror = 2 * n - 2 - j;
        float g = 0.0f;
        if (j >= lo && (j <= bandHigh || j >= hi))
        {
            float t = 1.0f;
            if (minLevel > power[k])
                t = 1e-8f;
            else if (power[k] > maxLevel)
                t = maxLevel / power[k];
            if (mask[k])
                t = 1e-8f;
            if (!(t == t)) // a non-finite power (non-finite input) removes the bin
                t = 0.0f;
            gain[k] += (t - gain[k]) * (gain[k] < t ? up : down);
            g = gain[k];
        }
        if (harmonizeOn && harmonicDistance(static_cast<float>(j), spacing) * static_cast<float>(j) > harmonizeWidth)
            g = 0.0f;
        s[j] *= g;
        s[j + 1] *= g;
        s[mirror] *= g;
        s[mirror + 1] *= g;
    }
}
} // namespace Olvex::J5M
