#pragma once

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
};

/** Noise colours of nextNoise. */
enum NoiseColor : int
{
    whiteNoise = 0,
    pinkNoise = 1,
    redNoise = 2
};

/** Seed of the generator behind every draw, per thread. */
inline constexpr std::uint64_t noiseSeed = 568731;

/** Next noise value of the colour: white (one draw × 0.999, in [−1, 1)), pink (three filtered
    draws plus one), red (a random walk in steps below 0.1 that never leaves [−1, 1]); any other
    colour gives 0 without drawing. The generator is a 64-bit linear congruential sequence held
    per thread, so audio threads never share it and each thread's sequence starts at noiseSeed. */
float nextNoise(NoiseState& state, int color) noexcept;

/** Restarts the calling thread's generator at noiseSeed (reproducible renders and tests). */
void resetNoiseGenerator() noexcept;
} // namespace Znt::Osc::Perihelon
