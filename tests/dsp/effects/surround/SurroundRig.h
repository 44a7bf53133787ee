#pragma once

// A six-channel rig for the surround effects: six buffers and the pointer array process takes.

#include "dsp/core/J5Effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace V3Test::Effects
{
/** An effect of class Effect prepared at 48 kHz, block 512. */
template <class Effect>
struct EffectOn
{
    EffectOn()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    Olvex::J5M::xvStreamInfo info;
    Effect fx{nullptr, nullptr};
};

struct SixChannels
{
    explicit SixChannels(std::size_t frames = 0, float value = 0.0f)
    {
        for (int c = 0; c < 6; ++c)
        {
            data[c].assign(frames, value);
            pointers[c] = data[c].data();
        }
    }
    SixChannels(const SixChannels& other) : SixChannels()
    {
        for (int c = 0; c < 6; ++c)
        {
            data[c] = other.data[c];
            pointers[c] = data[c].data();
        }
    }
    float** channels() { return pointers; }
    std::vector<float>& operator[](int c) { return data[c]; }
    std::vector<float> data[6];
    float* pointers[6] = {};
};

/** Six different tones, channel c at 0.1 (c + 1). */
inline SixChannels distinct(std::size_t frames)
{
    SixChannels s(frames);
    for (int c = 0; c < 6; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            s[c][i] = 0.1f * static_cast<float>(c + 1) * std::sin(0.013f * static_cast<float>((c + 2) * i));
    return s;
}

/** Runs fx over in into out in blocks of block frames with flags each call; answers the flags of
    the last call. */
inline std::uint64_t renderSix(Olvex::J5M::J5Effect& fx, SixChannels& in, SixChannels& out, int block, std::uint64_t flags = 0)
{
    std::uint64_t last = flags;
    const auto total = static_cast<std::int64_t>(in[0].size());
    for (std::int64_t done = 0; done < total; done += block)
    {
        last = flags;
        fx.process(in.channels(), out.channels(), std::min<std::int64_t>(block, total - done), &last, done);
    }
    return last;
}
} // namespace V3Test::Effects
