#include "dsp/synths/drumsynth/DrumShapers.h"

namespace Olvex::J5M
{
void DrumBiquad::design(int type, float f, float gain, float q, float invSampleRate) noexcept
{
    const float w = 6.2831853f * f * invSampleRate;
    const float s = std::sin(w), c = std::cos(w);
    const float alpha = s / (2.0f * (q > 1e-6f ? q : 1e-6f));
    const float g = gain != 0.0f ? gain : 1e-6f;
    const float n = 1.0f / (1.0f + alpha / g);
    switch (type)
    {
    case 0:
        b0 = (1.0f + alpha * g) * n;
        b1 = -2.0f * c * n;
        b2 = (1.0f - alpha * g) * n;
        a1 = -2.0f * c * n;
        a2 = (1.0f - alpha / g) * n;
        break;
    case 1:
        b0 = b2 = g * (1.0f - c) / 2.0f * n;
        b1 = g * (1.0f - c) * n;
        a1 = -2.0f * c * n;
        a2 = (1.0f - alpha) * n;
        break;
    case 2:
        b0 = b2 = g * (1.0f + c) / 2.0f * n;
        b1 = -g * (1.0f + c) * n;
        a1 = -2.0f * c * n;
        a2 = (1.0f - alpha) * n;
        break;
    default:
        a1 = -std::sin(0.78539816f - w / 2.0f) / std::sin(0.78539816f + w / 2.0f);
        a2 = 0.0f;
        b0 = g * (1.0f - a1) / 2.0f;
        b1 = -b0;
        b2 = 0.0f;
        break;
    }
    w1 = w2 = 0.0f;
}
} // namespace Olvex::J5M
