#include "dsp/synths/drumsynth/DrumMath.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
float levelByFrequency(float f, float highLevel, float midLevel, bool highOff, bool& below60) noexcept
{
    float a = 1.0f;
    if (f > 375.0f && !highOff)
    {
        const float b = std::min(1.0f, f / 375.0f - 1.0f);
        a = b * highLevel + (1.0f - b);
    }
    float m;
    if (f < 60.0f)
    {
        m = 0.0f;
        below60 = true;
    }
    else if (f < 100.0f)
    {
        const float t = std::min(1.0f, (f - 60.0f) / 40.0f);
        m = t * t;
    }
    else if (f <= 750.0f)
        m = 1.0f;
    else
    {
        const float t = std::max(0.0f, 1.0f - (f - 750.0f) / 375.0f);
        m = t * t;
    }
    return a * (1.0f - m + midLevel * m);
}

SinCos sincosPair(float angle) noexcept { return {std::sin(angle), std::cos(angle)}; }
} // namespace Olvex::J5M
