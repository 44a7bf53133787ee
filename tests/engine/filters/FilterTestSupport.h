#pragma once

#include "engine/modules/ZntFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** Destroys a module through destroy (stop, release, delete). */
struct FilterDeleter
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};
template <typename M>
using FilterPtr = std::unique_ptr<M, FilterDeleter>;

/** A filter module without instrument, started at the per-note level. Fixed uid (generated ones
    wait for the clock). */
template <typename M>
FilterPtr<M> makeFilter()
{
    FilterPtr<M> m(new M(nullptr, "flt"));
    m->start();
    m->setProcessingLevel(0);
    return m;
}

/** A stereo signal pair and the pointer arrays a voice renders with. */
struct StereoBuffers
{
    explicit StereoBuffers(int frames)
        : inL(static_cast<std::size_t>(frames)), inR(static_cast<std::size_t>(frames)),
          outL(static_cast<std::size_t>(frames)), outR(static_cast<std::size_t>(frames))
    {
    }
    float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    std::vector<float> inL, inR, outL, outR;

    float** inputs() { ins[0] = inL.data(); ins[1] = inR.data(); return ins; }
    float** outputs() { outs[0] = outL.data(); outs[1] = outR.data(); return outs; }
};

/** The same float, bit for bit; any NaN equals any NaN. */
inline bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

/** The amplitude of the sine of cyclesPerSample in x[from..]: twice the magnitude of its
    correlation with that frequency over the whole periods the range holds. */
inline double sineAmplitude(const std::vector<float>& x, double cyclesPerSample, std::size_t from)
{
    const auto periods = static_cast<std::size_t>(static_cast<double>(x.size() - from) * cyclesPerSample);
    const auto n = static_cast<std::size_t>(static_cast<double>(periods) / cyclesPerSample);
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double phase = 6.283185307179586 * cyclesPerSample * static_cast<double>(i);
        re += x[from + i] * std::cos(phase);
        im += x[from + i] * std::sin(phase);
    }
    return n == 0 ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

/** How a loop left to ring sounds: the RMS in dB and the frequency in Hz (from the upward zero
    crossings, interpolated) of its output over the second half of its run. */
struct Ringing
{
    double levelDb = -300.0;
    double hz = 0.0;
};

/** Ringing of step (one output sample per call, fed a short click first) over seconds at rate. */
template <typename Step>
Ringing ringingOf(Step step, double rate, double seconds)
{
    const auto n = static_cast<long>(seconds * rate);
    double energy = 0.0, first = -1.0, last = 0.0;
    long crossings = 0, counted = 0;
    float previous = 0.0f;
    for (long i = 0; i < n; ++i)
    {
        const float y = step(i < 4 ? 0.01f : 0.0f);
        if (i >= n / 2)
        {
            energy += static_cast<double>(y) * y;
            ++counted;
            if (previous < 0.0f && y >= 0.0f)
            {
                const double t = (static_cast<double>(i) - 1.0 + previous / (previous - y)) / rate;
                if (first < 0.0)
                    first = t;
                else
                {
                    ++crossings;
                    last = t;
                }
            }
        }
        previous = y;
    }
    Ringing r;
    r.levelDb = 10.0 * std::log10(energy / static_cast<double>(std::max(1L, counted)) + 1e-30);
    r.hz = crossings > 0 ? static_cast<double>(crossings) / (last - first) : 0.0;
    return r;
}

/** Peak magnitude, or infinity when a sample is not finite. */
inline float peakOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
    {
        if (!std::isfinite(v))
            return INFINITY;
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}
} // namespace V3Test
