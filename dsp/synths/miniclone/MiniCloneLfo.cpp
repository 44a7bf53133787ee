#include "MiniCloneLfo.h"

#include "dsp/core/J5Random.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
// Step shapes 7-18: four quarter values (7-12) or three third values (13-18).
constexpr float quarterSteps[6][4] = {
    {0.0f, 0.5f, 1.0f, 0.5f},
    {0.3333333f, 0.5f, 0.8333334f, 0.5f},
    {0.41666666f, 0.5f, 0.7083333f, 0.5f},
    {0.41666666f, 0.5f, 0.5416667f, 0.5f},
    {0.3333333f, 0.5f, 0.625f, 0.5f},
    {0.375f, 0.5f, 0.6666667f, 0.5f},
};
constexpr float thirdSteps[6][3] = {
    {0.0f, 0.5f, 1.0f},
    {0.3333333f, 0.5f, 0.8333334f},
    {0.41666666f, 0.5f, 0.7083333f},
    {0.41666666f, 0.5f, 0.5416667f},
    {0.3333333f, 0.5f, 0.625f},
    {0.375f, 0.5f, 0.6666667f},
};
} // namespace

void MiniCloneLfo::drawRandom() noexcept
{
    previousRandom = random;
    // A stream of its own: the value does not depend on where the calls cut the voices' draws.
    random = stream.unipolar();
}

void MiniCloneLfo::setShape(std::int32_t item) noexcept
{
    if (item == shape)
        return;
    shape = item;
    if (shape == random1 || shape == random2)
        drawRandom();
}

void MiniCloneLfo::setRate(float hz, float fs) noexcept
{
    const float r = fs > 0.0f ? hz / fs : 0.0f;
    increment = std::isfinite(r) ? 2.0f * (r < 0.5f ? (r > 0.0f ? r : 0.0f) : 0.5f) : 0.0f;
}

float MiniCloneLfo::shapeValue(float a) const noexcept
{
    switch (shape)
    {
    case rampUp: return (a + 1.0f) * 0.5f;
    case rampDown: return 1.0f - (a + 1.0f) * 0.5f;
    case triangle: return std::fabs(a);
    case sine: return 0.5f + 2.0f * a * (1.0f - std::fabs(a));
    case square: return a < 0.0f ? 0.0f : 1.0f;
    case random1: return random;
    case random2: return random + (previousRandom - random) * (1.0f - a) * 0.5f;
    default: break;
    }
    if (shape >= 7 && shape <= 12)
    {
        const int q = a < -0.5f ? 0 : a < 0.0f ? 1 : a < 0.5f ? 2 : 3;
        return quarterSteps[shape - 7][q];
    }
    if (shape >= 13 && shape <= 18)
    {
        const int t = a < -0.33333334f ? 0 : a < 0.33333334f ? 1 : 2;
        return thirdSteps[shape - 13][t];
    }
    return 0.5f;
}

float MiniCloneLfo::next() noexcept
{
    float a = phase;
    if (a >= 1.0f)
    {
        a -= 2.0f;
        if (shape == random1 || shape == random2)
            drawRandom();
    }
    phase = a + increment;
    output = (shapeValue(a) - 0.5f) * level + 0.5f;
    return output;
}
} // namespace Olvex::J5M
