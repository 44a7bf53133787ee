#include "dsp/blocks/analysis/PitchDetector.h"

#include <cassert>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Olvex::J5M
{
void PitchDetector::init() noexcept
{
    n = 0;
    windowed.reset();
    window.reset();
    correlationValues.reset();
    correlationSize = 0;
}

void PitchDetector::setSize(std::int32_t frame, std::int32_t maximumLag)
{
    n = frame > 0 ? frame : 0;
    correlationSize = maximumLag >= 0 ? maximumLag + 1 : 1;
    windowed = std::make_unique<float[]>(static_cast<std::size_t>(n));
    window = std::make_unique<float[]>(static_cast<std::size_t>(n));
    correlationValues = std::make_unique<float[]>(static_cast<std::size_t>(correlationSize));
    fillWindow(window.get(), n);
}

void PitchDetector::fillWindow(float* values, std::int32_t count) noexcept
{
    if (!values || count <= 0)
        return;
    const float step = 6.28318530717958647692f / static_cast<float>(count + 1);
    double phase = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        phase += step;
        values[i] = 0.5f - 0.5f * static_cast<float>(std::cos(phase));
    }
}

float PitchDetector::detectPeriod(const float* input, std::int32_t minLag, std::int32_t endLag, float* confidence) noexcept
{
    // The caller owns the spans; release builds trust it as the analysis paths do.
    assert(minLag >= 1 && endLag <= correlationSize && input != nullptr);
    float* c = correlationValues.get();
    if (!c || minLag < 1 || endLag > correlationSize) // an empty detector finds nothing
    {
        if (confidence)
            *confidence = 0.0f;
        return static_cast<float>(endLag);
    }
    float energy = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
    {
        windowed[i] = window[i] * input[i];
        energy += windowed[i] * input[i];
    }
    const float norm = energy > 0.0f ? 1.0f / energy : 0.0f;
    float best = 0.0f;
    float period = static_cast<float>(endLag);
    bool armed = false;
    if (minLag < endLag)
        c[minLag - 1] = 0.0f;
    // The correlations first, eight lags side by side: each lane sums its lag's products in the
    // order a single sum takes them, so the values are those of the plain loop below.
    std::int32_t lag = minLag;
#if defined(__SSE2__)
    for (; lag + 8 <= endLag; lag += 8)
    {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        const float* shifted = input + lag;
        for (std::int32_t j = 0; j < n; ++j)
        {
            const __m128 w = _mm_set1_ps(windowed[j]);
            low = _mm_add_ps(low, _mm_mul_ps(w, _mm_loadu_ps(shifted + j)));
            high = _mm_add_ps(high, _mm_mul_ps(w, _mm_loadu_ps(shifted + j + 4)));
        }
        const __m128 scale = _mm_set1_ps(norm);
        _mm_storeu_ps(c + lag, _mm_mul_ps(scale, low));
        _mm_storeu_ps(c + lag + 4, _mm_mul_ps(scale, high));
    }
#endif
    for (; lag < endLag; ++lag)
    {
        float sum = 0.0f;
        const float* shifted = input + lag;
        for (std::int32_t j = 0; j < n; ++j)
            sum += windowed[j] * shifted[j];
        c[lag] = norm * sum;
    }
    // Then the peaks, in lag order: a refined height is written back only below the lag read.
    for (lag = minLag; lag < endLag; ++lag)
    {
        const float r = c[lag];
        if (armed && c[lag - 1] > r && c[lag - 1] > c[lag - 2])
        {
            const float p = c[lag - 1];
            if (p > 0.7f * best)
            {
                const float l = c[lag - 2];
                const float h = 1.0f / (2.0f * p - r - l);
                const float P = p + 0.125f * (r - l) * (r - l) * h;
                c[lag - 1] = P;
                const float q = static_cast<float>(lag - 1) + 0.5f * (r - l) * h;
                const float P1 = P < 1.0f ? P : 1.0f;
                const float weight = best == 0.0f ? 1.0f : 1.0f - 0.15f * std::log(q / period);
                if (weight * P1 > best)
                {
                    period = q;
                    best = P1;
                }
            }
        }
        else if (r < 0.0f && lag > minLag)
            armed = true;
    }
    if (confidence)
        *confidence = best;
    return period;
}
} // namespace Olvex::J5M
