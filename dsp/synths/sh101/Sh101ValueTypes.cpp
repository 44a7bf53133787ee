#include "dsp/synths/sh101/Sh101ValueTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Olvex::J5M
{
float bisectNormalised(const xvParameterTypeFloat& type, const char* text, float current) noexcept
{
    float v = type.normalisedToValue(current);
    if (text)
    {
        float read = 0.0f;
        if (std::sscanf(text, "%f", &read) == 1 && std::isfinite(read))
            v = read;
    }
    const float lo0 = std::min(type.getMin(), type.getMax()), hi0 = std::max(type.getMin(), type.getMax());
    v = std::clamp(v, lo0, hi0);
    float lo = 0.0f, hi = 1.0f, mid = 0.5f;
    for (int i = 0; i < 10000; ++i)
    {
        mid = 0.5f * (lo + hi);
        if (hi - lo <= 1e-5f)
            break;
        if (type.normalisedToValue(mid) < v)
            lo = mid;
        else
            hi = mid;
    }
    return mid;
}

xvParameterTypeCustomMeasurements::xvParameterTypeCustomMeasurements(const char* format, const Point* p, std::size_t n) noexcept
    : xvParameterTypeFloat(format, nullptr, n ? p[0].y : 0.0f, n ? p[n - 1].y : 0.0f), points(p), count(p ? n : 0)
{
    flag = 1;
}

float xvParameterTypeCustomMeasurements::normalisedToValue(float n) const noexcept
{
    if (count == 0)
        return 0.0f;
    // At or below the first point: its y (the curves start at x = 0, where both readings agree).
    if (!(n > points[0].x))
        return points[0].y;
    for (std::size_t i = 1; i < count; ++i)
        if (n <= points[i].x)
        {
            const float dx = points[i].x - points[i - 1].x;
            return dx > 0.0f ? points[i - 1].y + (points[i].y - points[i - 1].y) * (n - points[i - 1].x) / dx : points[i].y;
        }
    return points[count - 1].y;
}

namespace Sh101Types
{
namespace
{
constexpr float offValue[1] = {0.0f};
constexpr const char* offText[1] = {"OFF"};
constexpr float legatoValue[1] = {1.0f};
constexpr const char* legatoText[1] = {"Legato"};
constexpr xvParameterTypeCustomMeasurements::Point subLevelPoints[5] = {
    {0.0f, 5.0f}, {0.25f, 3.6f}, {0.5f, 2.16f}, {0.75f, 1.625f}, {1.0f, 1.0f}};
} // namespace

const SpecialParameterDisplay<xvParameterTypePercent, 1>& loFiPercent()
{
    static const SpecialParameterDisplay<xvParameterTypePercent, 1> type(offValue, offText);
    return type;
}

const SpecialParameterDisplay<xvParameterTypePercent, 1>& gatePercent()
{
    static const SpecialParameterDisplay<xvParameterTypePercent, 1> type(legatoValue, legatoText);
    return type;
}

const xvParameterInterpolated<CustomFuncType>& lfoSpeed()
{
    static const xvParameterInterpolated<CustomFuncType> type(
        std::function<float(float)>([](float n) {
            const float n2 = n * n;
            return std::exp(23.2837906f * n2 * n2 - 45.9636307f * n2 * n + 23.6243992f * n2 + 5.16468f * n - 2.4203701f);
        }),
        "Hz", "%.2f");
    return type;
}

const xvParameterTypeCustomMeasurements& subLevelCorrection()
{
    static const xvParameterTypeCustomMeasurements type("%.2f", subLevelPoints, 5);
    return type;
}
} // namespace Sh101Types
} // namespace Olvex::J5M
