#pragma once

// A rig for one effect class of this folder, driven as a playing host drives it (tempo 120, the
// song position advancing), with its rows set between construction and preparation.

#include "tests/dsp/effects/support/EffectFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace V3Test::Effects
{
template <class T>
struct ModRig
{
    explicit ModRig(float rate = 48000.0f, int blockSize = 512) : block(blockSize)
    {
        info.setSampleRate(rate);
        info.blockSize = blockSize;
        info.setTempo(120.0);
        info.playing = true;
        fx.setStreamInfo(&info);
    }
    /** Sets rows, then prepares again. */
    template <class... Rows>
    void prepareWith(Rows... rowsAndValues)
    {
        const std::pair<std::int64_t, float> pairs[] = {rowsAndValues...};
        for (const auto& [row, v] : pairs)
            fx.setParameter(row, v);
        fx.setStreamInfo(&info);
    }
    /** Renders in into out in blocks; answers the flags of the last call. */
    std::uint64_t run(Stereo& in, Stereo& out, bool inputSilent = false)
    {
        std::uint64_t flags = 0;
        const auto total = static_cast<std::int64_t>(in.left.size());
        for (std::int64_t done = 0; done < total; done += block)
        {
            const std::int64_t n = std::min<std::int64_t>(block, total - done);
            flags = inputSilent ? Olvex::J5M::xvProcessFlags::inputSilent : 0;
            fx.tempoChanged(Olvex::J5M::xvTempoChange::tempo, 0.0);
            fx.process(in.channels(), out.channels(), n, &flags, done);
            info.advancePosition(static_cast<int>(n));
        }
        return flags;
    }

    int block;
    Olvex::J5M::xvStreamInfo info;
    T fx{nullptr, nullptr};
};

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
