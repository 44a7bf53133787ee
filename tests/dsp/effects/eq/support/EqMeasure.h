#pragma once

// Measures an effect's response: an impulse rendered through it, transformed with the library's
// FFT, read in dB at any frequency (linear between bins).

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/blocks/analysis/FftInPlace.h"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace V3Test::Effects
{
struct MeasuredResponse
{
    std::vector<float> magnitude; ///< bins 0 .. n/2 of the left channel
    float rate = 48000.0f;
    int n = 0;

    [[nodiscard]] double dbAt(double hz) const
    {
        const double bin = hz * n / rate;
        const auto i = static_cast<std::size_t>(bin);
        const double f = bin - static_cast<double>(i);
        const double m = magnitude[i] + (magnitude[i + 1] - magnitude[i]) * f;
        return 20.0 * std::log10(std::max(m, 1e-15));
    }
};

/** Seeded noise: the right channel a scaled copy of the left. */
inline Stereo noise(std::size_t frames)
{
    Stereo s(frames);
    std::uint32_t r = 4242;
    for (std::size_t i = 0; i < frames; ++i)
    {
        r = r * 1664525u + 1013904223u;
        s.left[i] = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        s.right[i] = -0.3f * s.left[i];
    }
    return s;
}

/** Sets rows, then setStreamInfo, so the settings take effect without a glide. */
inline void apply(EffectRig& rig, std::initializer_list<std::pair<std::int64_t, float>> rows)
{
    for (const auto& [i, v] : rows)
        rig.fx().setParameter(i, v);
    rig.fx().setStreamInfo(&rig.info);
}

/** Renders an impulse of n frames through the rig's effect (as it stands) and measures it. */
inline MeasuredResponse measure(EffectRig& rig, int n = 32768)
{
    Stereo in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    in.left[0] = in.right[0] = 1.0f;
    rig.render(in, out, 512);
    std::vector<float> data(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        data[2 * static_cast<std::size_t>(i)] = out.left[static_cast<std::size_t>(i)];
    Olvex::J5M::fftInPlace(data.data(), n, false);
    MeasuredResponse r;
    r.rate = rig.info.sampleRate;
    r.n = n;
    for (int k = 0; k <= n / 2; ++k)
        r.magnitude.push_back(std::hypot(data[2 * static_cast<std::size_t>(k)], data[2 * static_cast<std::size_t>(k) + 1]));
    return r;
}
} // namespace V3Test::Effects
