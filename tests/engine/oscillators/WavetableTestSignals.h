#pragma once

#include "engine/oscillators/WavetableAudioFile.h"
#include "tests/engine/darnex/DarnexTestSignals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace V3Test
{
/** A wavetable of `frames` waveforms of `length` samples that morphs from a sine to a
    band-limited-free saw (the raw saw has partials up to the waveform's Nyquist). */
inline Znt::Osc::WavetableSampleData makeMorphWavetable(int frames, int length, int channels = 1)
{
    Znt::Osc::WavetableSampleData d;
    d.channels = channels;
    d.frames = static_cast<std::int64_t>(frames) * length;
    d.samples.resize(static_cast<std::size_t>(d.frames) * static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
        {
            const double mix = frames > 1 ? static_cast<double>(f) / (frames - 1) : 0.0;
            for (int i = 0; i < length; ++i)
            {
                const double t = static_cast<double>(i) / length;
                const double saw = 2.0 * t - 1.0;
                const double sine = std::sin(2.0 * testPi * t);
                d.samples[static_cast<std::size_t>(c) * static_cast<std::size_t>(d.frames) + static_cast<std::size_t>(f) * length + i] =
                    static_cast<float>(0.9 * ((1.0 - mix) * sine + mix * saw));
            }
        }
    return d;
}

/** Mono data of n frames from a function of the frame index. */
template <typename F>
Znt::Osc::WavetableSampleData makeMono(std::int64_t n, F&& f)
{
    Znt::Osc::WavetableSampleData d;
    d.channels = 1;
    d.frames = n;
    d.samples.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        d.samples[static_cast<std::size_t>(i)] = static_cast<float>(f(i));
    return d;
}
} // namespace V3Test
