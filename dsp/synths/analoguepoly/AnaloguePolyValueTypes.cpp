#include "AnaloguePolyValueTypes.h"

#include <cmath>
#include <cstdio>

namespace Olvex::J5M
{
float AnaloguePolyWarpedExp::warp(float normalised) noexcept
{
    const float s = 2.0f * normalised - 1.0f;
    return (s * std::fabs(s) + 1.0f) * 0.5f;
}

void AnaloguePolyWarpedExp::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    xvParameterTypeExp::getValueText(out, capacity, warp(normalised));
}

void AnaloguePolyWarpedExp::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    xvParameterTypeExp::getUnitText(out, capacity, warp(normalised));
}

float AnaloguePolyWarpedExp::textToNormalised(const char* text, float current) const noexcept
{
    const float c = xvParameterTypeExp::textToNormalised(text, current);
    if (c == current)
        return current;
    const float s = 2.0f * c - 1.0f;
    return (s < 0.0f ? -0.5f : 0.5f) * std::sqrt(std::fabs(s)) + 0.5f;
}

float AnaloguePolyWarpedExp::normalisedToValue(float normalised) const noexcept
{
    return xvParameterTypeExp::normalisedToValue(warp(normalised));
}

void AnaloguePolyWaveType::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (!out || capacity == 0)
        return;
    const int b = static_cast<int>(normalised * 300.0f + 0.5f);
    if (b <= 0)
        std::snprintf(out, capacity, "%s", name ? name : "");
    else if (b < 100)
        std::snprintf(out, capacity, "%d%% Saw", b);
    else if (b == 100)
        std::snprintf(out, capacity, "Saw");
    else if (b < 200)
        std::snprintf(out, capacity, "%d%% Square", b - 100);
    else if (b == 200)
        std::snprintf(out, capacity, "Square");
    else if (b < 300)
        std::snprintf(out, capacity, "%d%% Pulse", 50 - (b - 200) / 2);
    else
        std::snprintf(out, capacity, "1%% Pulse");
}
} // namespace Olvex::J5M
