#pragma once

#include "engine/modules/ZntFilter.h"

#include <algorithm>
#include <cmath>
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
