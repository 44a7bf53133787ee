#pragma once

#include "kernel/FastRandom.h"

#include <cstdint>

namespace Znt::Osc::Perihelon
{
/** Per-voice state of the coloured noise. */
struct NoiseState
{
    /** Random-walk value of red noise, within [−1, 1]. */
    float red = 0.0f;
    /** Filter states of pink noise. */
    float pink[3] = {0.0f, 0.0f, 0.0f};
    /** The voice's own generator behind every draw (the voice seeds it for each note): a
        voice's noise does not depend on what other voices drew before it in a span. */
    Tolvane::Dsp::FastRandom generator;
};

/** Noise colours of nextNoise. */
enum NoiseColor : int
{
    whiteNoise = 0,
    pinkNoise = 1,
    redNoise = 2
};

/** Seed of a new state's generator. */
inline constexpr std::uint64_t noiseSeed = 568731;

/** Next noise value of the colour: white (one draw × 0.999, in [−1, 1)), pink (three filtered
    draws plus one), red (a random walk in steps below 0.1 that never leaves [−1, 1]); any other
    colour gives 0 without drawing. The draws come from the state's own generator, a 64-bit
    linear congruential sequence (starting at noiseSeed in a new state). */
float nextNoise(NoiseState& state, int color) noexcept;
} // namespace Znt::Osc::Perihelon
