#pragma once

// The modulation effects' rig (the shared playing rig) and their noise and peak probes.

#include "tests/dsp/effects/support/PlayingRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace V3Test::Effects
{
template <class T>
using ModRig = PlayingRig<T>;

/** Uniform noise in [-amplitude, amplitude), the same on every call with the same seed. */
inline void fillNoise(Stereo& s, float amplitude = 1.0f, std::uint32_t seed = 1, bool sameOnBoth = false)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = sameOnBoth ? s.left[i] : amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
}

inline float peakOf(const Stereo& s)
{
    float p = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return p;
}
} // namespace V3Test::Effects
