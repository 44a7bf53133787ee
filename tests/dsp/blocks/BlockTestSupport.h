#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace V3Test
{
/** Deterministic white noise in -1..1. */
inline std::vector<float> whiteNoise(std::size_t count, std::uint32_t seed = 12345)
{
    std::vector<float> out(count);
    for (float& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

/** Steady-state gain of a per-sample filter at frequency (Hz): a sine runs for settle + measure
    samples and the output's peak over the last measure samples is compared with 1. */
template <typename Step>
double sineGain(Step&& step, double frequency, double rate, int settle = 8000, int measure = 4000)
{
    double peak = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double y = step(static_cast<float>(std::sin(2.0 * 3.14159265358979 * frequency * n / rate)));
        if (n >= settle)
            peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

inline bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}
} // namespace V3Test
