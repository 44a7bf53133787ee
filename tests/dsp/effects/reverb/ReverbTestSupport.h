#pragma once

// What the reverb tests share: an effect prepared on its own stream information, impulse
// rendering and the decay measured by backward energy integration.

#include "dsp/core/xvStreamInfo.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace V3Test::Reverbs
{
using V3Test::Effects::Stereo;

/** A stream information at rate and block (tempo 120). */
inline Olvex::J5M::xvStreamInfo streamInfo(float rate = 48000.0f, int block = 512)
{
    Olvex::J5M::xvStreamInfo info;
    info.setSampleRate(rate);
    info.blockSize = block;
    info.setTempo(120.0);
    return info;
}

/** An effect of class T on its own stream information, prepared by setStreamInfo. */
template <class T>
struct PreparedEffect
{
    explicit PreparedEffect(float rate = 48000.0f, int block = 512) : info(streamInfo(rate, block)), fx(nullptr, nullptr)
    {
        fx.setStreamInfo(&info);
    }
    Olvex::J5M::xvStreamInfo info;
    T fx;
};

/** Renders in into out in calls of block frames (flags 0). */
inline void renderBlocks(Olvex::J5M::J5Effect& fx, Stereo& in, Stereo& out, int block)
{
    const auto total = static_cast<std::int64_t>(in.left.size());
    for (std::int64_t done = 0; done < total; done += block)
    {
        std::uint64_t flags = 0;
        fx.process(in.channels(), out.channels(), std::min<std::int64_t>(block, total - done), &flags, done);
    }
}

/** The response of fx to a unit impulse on both channels, frames long. */
inline Stereo impulseResponse(Olvex::J5M::J5Effect& fx, std::size_t frames, int block = 512)
{
    Stereo in(frames), out(frames);
    in.left[0] = in.right[0] = 1.0f;
    renderBlocks(fx, in, out, block);
    return out;
}

/** Decay time in seconds, from the backward-integrated energy of x: the time between the
    -5 dB and -25 dB points, scaled to 60 dB (T20 style). 0 when the curve never gets there. */
inline double decayTime(const std::vector<float>& x, double rate)
{
    std::vector<double> energy(x.size() + 1, 0.0);
    for (std::size_t i = x.size(); i-- > 0;)
        energy[i] = energy[i + 1] + static_cast<double>(x[i]) * x[i];
    if (!(energy[0] > 0.0))
        return 0.0;
    std::size_t a = 0, b = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double db = 10.0 * std::log10(energy[i] / energy[0] + 1e-300);
        if (a == 0 && db <= -5.0)
            a = i;
        if (db <= -25.0)
        {
            b = i;
            break;
        }
    }
    return b > a ? 3.0 * static_cast<double>(b - a) / rate : 0.0;
}

/** The index after which every sample of both channels stays at or below level. */
inline std::size_t lastAbove(const Stereo& s, float level)
{
    for (std::size_t i = s.left.size(); i-- > 0;)
        if (std::fabs(s.left[i]) > level || std::fabs(s.right[i]) > level)
            return i + 1;
    return 0;
}

inline float peak(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}
} // namespace V3Test::Reverbs
