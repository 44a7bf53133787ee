#include "dsp/synths/modernanalog/ModernAnalogV2Modulation.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
inline float clampf(float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

float ModernAnalogV2Modulation::applyRoute(int routeClass, float x, float d, float s) noexcept
{
    switch (routeClass)
    {
    case 0:
        return clampf(x + d * s, 0.0f, 1.0f);
    case 1:
    {
        const float c = clampf(d > 0.0f ? s : -s, 0.0f, 1.0f);
        const float a = std::fabs(d);
        return x * (1.0f - a + a * c * c);
    }
    case 2:
        return x * std::exp2(4.0f * d * s);
    case 3:
        return x * std::exp2(7.0f * d * s);
    case 4:
        return x * std::exp2(0.5f * d * s);
    case 5:
    {
        const float sign = d < 0.0f ? -1.0f : (d > 0.0f ? 1.0f : 0.0f);
        const float d2 = d * d;
        return x + 3.80045f * sign * (d2 * d2 + std::fabs(d)) * s;
    }
    case 6:
        return clampf(x + d * s, -1.0f, 1.0f);
    case 7:
    {
        const float c = clampf(s + 1.0f, 0.0f, 2.0f);
        return c <= 1.0f ? x * (1.0f - d + d * c * c) : x * (1.0f + d * (c - 1.0f) * (c - 1.0f));
    }
    case 8:
        return std::pow(1.0594631f, static_cast<float>(static_cast<int>(48.0f * s + 0.5f) - 24) * d);
    case 9:
    {
        const float y = (1.0f - std::fabs(d)) * x + d * s;
        return d > 0.0f ? y : 1.0f - y;
    }
    default:
        return x;
    }
}

float ModernAnalogV2Modulation::routeDepth(float D, float w, float E, int controlClass, bool hasControl) noexcept
{
    if (!hasControl)
        return D;
    if (controlClass == 2)
    {
        const float h = w * E + std::fabs(D);
        return D >= 0.0f ? clampf(h, 0.0f, 1.0f) : clampf(-h, -1.0f, 0.0f);
    }
    if (controlClass == 1)
        w = (w + 1.0f) * 0.5f;
    w = clampf(w, 0.0f, 1.0f);
    return D * (((E < 0.0f ? 1.0f - w : w) - 1.0f) * std::fabs(E) + 1.0f);
}

int ModernAnalogV2Modulation::routeGroup(int route) noexcept
{
    const int bank = route >= 20 ? 3 : 0;
    const int r = route % 20;
    return bank + (r < 5 ? 0 : (r < 10 ? 1 : 2));
}

void ModernAnalogV2Modulation::refreshActiveRoutes(const Route* routes, const bool groupSwitches[6],
                                                   ActiveRoutes& out) noexcept
{
    out.highest = -1;
    for (int i = 0; i < routeCount; ++i)
    {
        const Route& r = routes[i];
        out.active[i] = r.on && r.source > 0 && r.source < sourceCount && r.destination > 0 &&
                        r.destination < destinationCount && groupSwitches[routeGroup(i)];
        if (out.active[i])
            out.highest = i;
    }
}

void ModernAnalogV2Modulation::evaluateRoutes(const Route* routes, const ActiveRoutes& active, float* slots) noexcept
{
    for (int i = 0; i <= active.highest; ++i)
    {
        if (!active.active[i])
            continue;
        const Route& r = routes[i];
        const bool hasControl = r.controlSource > 0 && r.controlSource < controlSourceCount;
        const float w = hasControl ? slots[firstControlSlot + r.controlSource] : 0.0f;
        const float h = routeDepth(r.depth, w, r.controlAmount, r.controlClass, hasControl);
        float& x = slots[firstDestinationSlot + r.destination];
        x = applyRoute(r.routeClass, x, h, slots[r.source]);
    }
}

float ModernAnalogV2Modulation::glidePosition(float elapsed, float duration, int curve, bool seqLegato) noexcept
{
    float a = duration > 0.0f ? elapsed / duration : 1.0f;
    a = a > 1.0f ? 1.0f : (a < 0.0f ? 0.0f : a);
    if (seqLegato)
        return a;
    const float b = 1.0f - a;
    switch (curve)
    {
    case log:
        return 1.0f - b * b * b * b;
    case logPlus:
        return 1.0f - b * b * b * b * b * b;
    case lin:
        return a * a;
    case exp:
        return a * a * a * a;
    case sCurve:
        return a < 0.5f ? 2.0f * a * a : 1.0f - 0.5f * (2.0f * b) * (2.0f * b);
    case sCurvePlus:
    {
        if (a < 0.5f)
            return 8.0f * a * a * a * a;
        const float c = 2.0f * b;
        return 1.0f - 0.5f * c * c * c * c;
    }
    default:
        return a;
    }
}

float ModernAnalogV2Modulation::SlopeEnvelope::tick() noexcept
{
    switch (stage)
    {
    case 0:
        phase += attack > 0.0f ? 1.0f / attack : 1.0f;
        output = (1.0f - phase) * initLevel;
        if (phase >= 1.0f)
            stage = 1, phase = 0.0f;
        break;
    case 1:
        if (time1 >= 30000.0f)
            output = 0.0f;
        else
        {
            const float e = 0.075f * std::exp(phase);
            output = falling1 ? 0.075f - e : e - 0.075f;
            if (std::fabs(phase) < 20.0f)
                phase += 1.0f / time1;
        }
        break;
    default:
        if (time2 < 10000.0f)
        {
            const float e = 0.075f * std::exp(phase);
            output = falling2 ? start - e + 0.075f : start + e - 0.075f;
            if (std::fabs(phase) < 20.0f)
                phase += 1.0f / time2;
        }
        break;
    }
    return output;
}
} // namespace Olvex::J5M
