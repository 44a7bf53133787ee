#pragma once

// Measurements shared by the filter and oscillator tests: what a listener would check with a
// sine generator, a level meter and a tuner.

#include <cmath>
#include <cstddef>
#include <vector>

namespace V3Test
{
inline constexpr double testPi = 3.141592653589793;

/** Gain in dB of a sine of freq Hz through process (double -> double) at fs, measured as an RMS
    ratio over 0.5 s after 0.5 s of settling. */
template <class Process>
double sineGainDb(Process&& process, double fs, double freq)
{
    const double w = 2.0 * testPi * freq / fs;
    const int settle = static_cast<int>(fs * 0.5);
    const int length = static_cast<int>(fs * 0.5);
    for (int i = 0; i < settle; ++i)
        process(std::sin(w * i));
    double out = 0.0;
    double in = 0.0;
    for (int i = settle; i < settle + length; ++i)
    {
        const double x = std::sin(w * i);
        const double y = process(x);
        out += y * y;
        in += x * x;
    }
    return 10.0 * std::log10(out / in);
}

/** Fundamental frequency in Hz of a periodic signal from its rising zero crossings (interpolated),
    or 0 when fewer than two are found. A crossing counts only after the signal has gone below
    −hysteresis, so ripples near zero do not count twice. */
inline double zeroCrossingFrequency(const std::vector<float>& x, double fs, float hysteresis = 0.0f)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    bool armed = false;
    for (std::size_t i = 1; i < x.size(); ++i)
    {
        if (x[i - 1] < -hysteresis)
            armed = true;
        if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
            armed = hysteresis <= 0.0f;
        }
    }
    return crossings < 2 ? 0.0 : fs * (crossings - 1) / (last - first);
}

/** Largest absolute value in [begin, end). */
inline float peakOf(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    float peak = 0.0f;
    for (std::size_t i = begin; i < end && i < x.size(); ++i)
        peak = std::fmax(peak, std::fabs(x[i]));
    return peak;
}

/** Deterministic white noise in [−1, 1) (a local generator, independent of the code under test). */
class TestNoise
{
public:
    double next() noexcept
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    unsigned long long state = 12345;
};
} // namespace V3Test
