#include "engine/oscillators/PerihelonNoise.h"

namespace Znt::Osc::Perihelon
{
namespace
{
// One sequence per thread: several audio threads drawing at once would otherwise race on it.
thread_local std::uint64_t generator = noiseSeed;

/** One draw: advances the sequence and returns a value in [−1, 1) with 16-bit resolution. */
inline float draw(std::uint64_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    const auto high16 = static_cast<std::int32_t>((state & 0xffffffffu) >> 16);
    return static_cast<float>(high16 - 32768) / 32768.0f;
}
} // namespace

float nextNoise(NoiseState& noise, int color) noexcept
{
    if (color < whiteNoise || color > redNoise)
        return 0.0f;

    std::uint64_t state = generator;
    float result = 0.0f;
    switch (color)
    {
        case whiteNoise:
            result = draw(state) * 0.999f;
            break;
        case pinkNoise:
        {
            const float d1 = draw(state);
            const float d2 = draw(state);
            const float d3 = draw(state);
            const float d4 = draw(state);
            noise.pink[0] = 0.99765f * noise.pink[0] + 0.099046f * d1;
            noise.pink[1] = 0.963f * noise.pink[1] + 0.2965164f * d2;
            noise.pink[2] = 0.57f * noise.pink[2] + 1.0526913f * d3;
            result = noise.pink[0] + noise.pink[1] + noise.pink[2] + 0.1848f * d4;
            break;
        }
        default:
        {
            const float w = 0.1f * draw(state);
            float y = noise.red + w;
            if (y > 1.0f || y < -1.0f)
                y = noise.red - w; // step back inside instead of leaving the range
            noise.red = y;
            result = y;
            break;
        }
    }
    generator = state;
    return result;
}

void resetNoiseGenerator() noexcept
{
    generator = noiseSeed;
}
} // namespace Znt::Osc::Perihelon
