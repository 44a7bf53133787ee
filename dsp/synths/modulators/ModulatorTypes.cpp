#include "dsp/synths/modulators/ModulatorTypes.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace ModulatorUnits
{
namespace
{
constexpr float rateSteps[12] = {1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f};

float limitAmount(float amount) noexcept
{
    return amount > -1.0f ? (amount < 1.0f ? amount : 1.0f) : (amount <= -1.0f ? -1.0f : 0.0f);
}
} // namespace

int listIndex(float normalised, int items) noexcept
{
    const float x = static_cast<float>(items - 1) * normalised + 0.5f;
    if (!(x > 0.0f))
        return 0;
    return std::min(items - 1, static_cast<int>(std::min(x, 1e6f)));
}

float freeRateFactor(float amount) noexcept
{
    const float a = limitAmount(amount);
    return a > 0.0f ? 32.0f * a + 1.0f : 1.0f / (1.0f - 32.0f * a);
}

float syncedRateFactor(float amount) noexcept
{
    const float a = limitAmount(amount);
    if (a >= 0.0f)
        return rateSteps[std::min(11, static_cast<int>(11.0f * a + 0.5f))];
    return 1.0f / rateSteps[std::min(11, static_cast<int>(0.5f - 11.0f * a))];
}

void Fade::setUp(float fade, bool noFade, float callPeriod) noexcept
{
    if (noFade || (fade >= 0.495f && fade <= 0.505f) || !std::isfinite(fade))
    {
        fading = false;
        level = target = 1.0f;
        step = 0.0f;
    }
    else if (fade > 0.505f)
    {
        fading = true;
        level = 0.0f;
        target = 1.0f;
        step = std::min(1.0f, callPeriod / ((fade - 0.5f) * 2.0f * 20.0f));
    }
    else
    {
        fading = true;
        level = 1.0f;
        target = 0.0f;
        const float denominator = -4.0f * fade * fade * 10.0f;
        step = denominator < 0.0f ? std::max(-1.0f, callPeriod / denominator) : -1.0f;
    }
}

void Fade::tick() noexcept
{
    if (fading)
    {
        level += step;
        if (std::fabs(step) > std::fabs(level - target))
        {
            level = target;
            fading = false;
        }
    }
    else
        level = target;
}

const xvParameterTypeLfoRate& lfoRateType()
{
    static const xvParameterTypeLfoRate type("Hz", 0.01f, 60.0f);
    return type;
}

const xvParameterTypeGlowvaneLFOFade& lfoFadeType()
{
    static const xvParameterTypeGlowvaneLFOFade type;
    return type;
}

const xvParameterTypeString& triggerModeList()
{
    static const xvParameterTypeString type("Free|Beat-Sync|First Note|Note");
    return type;
}
} // namespace ModulatorUnits
} // namespace Olvex::J5M
