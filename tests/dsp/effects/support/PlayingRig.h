#pragma once

// One effect class driven as a playing host drives it (tempo 120, the song position and bar start
// advancing), with its rows set between construction and preparation.

#include "tests/dsp/effects/support/EffectFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace V3Test::Effects
{
template <class T>
struct PlayingRig
{
    explicit PlayingRig(float rate = 48000.0f, int blockSize = 512) : block(blockSize)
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
            info.barStart = std::floor(info.songPosition / info.beatsPerBar) * info.beatsPerBar;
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
} // namespace V3Test::Effects
