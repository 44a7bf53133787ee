#pragma once

#include <cstdint>

namespace Tolvane::Dsp
{
/** The engine's one pseudo-random recurrence: a 64-bit linear congruential sequence
    (state × 1664525 + 1013904223, modulo 2^64) whose draws take bits 16-31 of the state.

    A small value type: a display or a test holds and re-seeds its own. A noise voice holds the one
    of its note (forNote): its own sequence, whatever else draws and however the host cuts its
    blocks, and a new one at each note start. forThread() gives one instance per thread, each
    starting at the seed, so audio threads never share a state (a shared one would be a data
    race). No allocation, no lock. */
struct FastRandom
{
    static constexpr std::uint64_t seed = 568731;
    /** Odd, so that the seeds of the notes lie far apart on the generator's cycle. */
    static constexpr std::uint64_t noteSeedSpacing = 0x9E3779B97F4A7C15u;

    /** The recurrence's factor and increment. */
    static constexpr std::uint64_t multiplier = 1664525u;
    static constexpr std::uint64_t increment = 1013904223u;

    std::uint64_t state = seed;

    /** Back to the seed. */
    void reset() noexcept { state = seed; }
    /** Advances the sequence; returns bits 16-31 of the new state, 0..65535. */
    std::uint32_t next16() noexcept
    {
        state = state * multiplier + increment;
        return static_cast<std::uint32_t>((state & 0xffffffffu) >> 16);
    }
    /** One draw in [−1, 1): (bits − 32768) / 32768. */
    float bipolar() noexcept { return static_cast<float>(static_cast<std::int32_t>(next16()) - 32768) / 32768.0f; }
    /** One draw in [0, 1): bits / 65536. */
    float unipolar() noexcept { return static_cast<float>(next16()) / 65536.0f; }

    /** The calling thread's generator (starts at the seed on each thread). */
    static FastRandom& forThread() noexcept;
    /** The generator of a note: the seed moved along by its key (0..127), MIDI channel (0..15) and
        the number of its start among the instrument's note starts (IModuleHost::nextNoteStart). */
    [[nodiscard]] static FastRandom forNote(std::uint8_t key, std::uint8_t channel, std::uint64_t start = 0) noexcept
    {
        return FastRandom{seed + noteSeedSpacing * (1u + (key & 127u) + 128u * (channel & 15u) + 2048u * start)};
    }
};
} // namespace Tolvane::Dsp
