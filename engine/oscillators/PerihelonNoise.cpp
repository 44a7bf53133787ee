#include "engine/oscillators/PerihelonNoise.h"

#include "kernel/FastRandom.h"

namespace Znt::Osc::Perihelon
{
namespace
{
static_assert(noiseSeed == Tolvane::Dsp::FastRandom::seed);

/** One draw in [−1, 1) with 16-bit resolution. */
inline float draw(Tolvane::Dsp::FastRandom& random) noexcept
{
    return random.bipolar();
}
} // namespace

float nextNoise(NoiseState& noise, int color) noexcept
{
    if (color < whiteNoise || color > redNoise)
        return 0.0f;

    Tolvane::Dsp::FastRandom& state = noise.generator;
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
    return result;
}
} // namespace Znt::Osc::Perihelon
