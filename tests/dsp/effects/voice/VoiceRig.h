#pragma once

// Rigs and signals for the voice effects: an effect prepared as a playing host prepares it,
// a synthetic vowel and a band-power probe.

#include "tests/dsp/effects/support/PlayingRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace V3Test::Effects
{
template <class T>
using VoiceRig = PlayingRig<T>;

inline float peakOfLeft(const Stereo& s)
{
    float p = 0.0f;
    for (float x : s.left)
        p = std::max(p, std::fabs(x));
    return p;
}

/** Two-pole resonator at hz with bandwidth bw, unity-ish peak gain. */
struct Resonator
{
    Resonator(float hz, float bw, float fs)
    {
        const double r = std::exp(-3.141592653589793 * bw / fs);
        a1 = 2.0 * r * std::cos(6.283185307179586 * hz / fs);
        a2 = -r * r;
        g = 1.0 - r;
    }
    float operator()(float x)
    {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    double a1, a2, g, y1 = 0.0, y2 = 0.0;
};

/** A synthetic vowel: a pulse train at f0 through two formant resonators in series. */
inline std::vector<float> syntheticVowel(std::size_t frames, float fs, float f0, float formant1, float formant2, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    Resonator r1(formant1, 80.0f, fs), r2(formant2, 120.0f, fs);
    const auto period = static_cast<std::size_t>(fs / f0);
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i)
    {
        v[i] = r2(r1(i % period == 0 ? 1.0f : 0.0f));
        peak = std::max(peak, std::fabs(v[i]));
    }
    for (float& x : v)
        x *= amplitude / peak;
    return v;
}

/** Mean power of x (from start) through a band-pass of about a third of an octave at hz. */
inline double bandPower(const std::vector<float>& x, float hz, float fs, std::size_t start = 0)
{
    const double w = 6.283185307179586 * hz / fs, q = 4.3;
    const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double y = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y;
        if (i >= start)
            sum += y * y;
    }
    return sum / static_cast<double>(x.size() - start);
}
} // namespace V3Test::Effects
