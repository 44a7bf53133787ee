#pragma once

#include "engine/modules/ZntOsc.h"
#include "kernel/IVoice.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace V3Test
{
/** Destroys a module through destroy (stop, release, delete). */
struct OscDeleter
{
    void operator()(Znt::ZntOsc* module) const { module->destroy(); }
};
template <typename M>
using OscPtr = std::unique_ptr<M, OscDeleter>;

/** A module without instrument or layer, started at the per-note level with its voices built.
    It gets a fixed uid: generated ones are time stamps that wait for the clock. */
template <typename M>
OscPtr<M> makeOsc()
{
    OscPtr<M> m(new M(nullptr, "osc"));
    m->start();
    m->setProcessingLevel(0);
    m->rebuildVoices(false, false);
    return m;
}

/** Stereo output of a module's voices: render adds blocks of the given size, with the module's
    control tick before each block. */
struct StereoRender
{
    std::vector<float> left;
    std::vector<float> right;

    template <typename M>
    static StereoRender of(M& module, int frames, int block = 128)
    {
        StereoRender r;
        r.left.assign(static_cast<std::size_t>(frames), 0.0f);
        r.right.assign(static_cast<std::size_t>(frames), 0.0f);
        float* outs[2] = {r.left.data(), r.right.data()};
        for (int done = 0; done < frames; done += block)
        {
            module.beginBlock();
            module.renderAdding(nullptr, outs, done, std::min(block, frames - done));
        }
        return r;
    }
};

/** Frequency in Hz of a periodic signal from its rising zero crossings (mean removed, linear
    interpolation between samples), skipping the first skip samples. 0 when it has fewer than two. */
inline double measureFrequency(const std::vector<float>& x, double sampleRate, std::size_t skip = 2048)
{
    double mean = 0.0;
    for (std::size_t i = skip; i < x.size(); ++i)
        mean += x[i];
    mean /= static_cast<double>(x.size() - skip);
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = skip + 1; i < x.size(); ++i)
    {
        const double a = x[i - 1] - mean;
        const double b = x[i] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : sampleRate * (crossings - 1) / (last - first);
}

/** Root mean square of x[from, to). */
inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

/** Equal-tempered frequency of a note at A440. */
inline double noteHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
} // namespace V3Test
