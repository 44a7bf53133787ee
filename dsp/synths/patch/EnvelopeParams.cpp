#include "dsp/synths/patch/EnvelopeParams.h"

#include "dsp/core/UnitInterval.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
EnvelopeParams::EnvelopeParams() noexcept
{
    stages[attack] = {0.0f, 0.0f, 0.5f, 1.0f};
    stages[hold] = {0.0f, 0.0f, 0.0f, 1.0f};
    stages[decay] = {0.5f, 0.0f, 0.0f, 0.0f};
    stages[sustainSlope] = {0.0f, 0.0f, 0.0f, -1.0f};
    stages[release] = {0.1f, 0.0f, 0.0f, 0.0f};
    stages[fadeOut] = {0.05f, 0.0f, 0.0f, 0.0f};
}

float EnvelopeParams::setParameter(int index, float x) noexcept
{
    ++changeCounter;
    x = unitClamped(x); // also maps NaN to 0
    const float bipolar = 1.0f - 2.0f * x;
    switch (index)
    {
    case 0: return initialLevel = x * x;
    case 1: return stages[attack].time = x;
    case 2: return stages[attack].velocityAmount = bipolar;
    case 3: return stages[attack].curve = x;
    case 4: return stages[attack].level = x * x;
    case 5: return stages[hold].time = x;
    case 6: return stages[hold].velocityAmount = bipolar;
    case 7: return stages[hold].curve = x;
    case 8: return stages[hold].level = x * x;
    case 9: return stages[decay].time = x;
    case 10: return stages[decay].velocityAmount = bipolar;
    case 11: return stages[decay].curve = x;
    case 12: return sustainLevel = x;
    case 13: return sustainVelocityAmount = bipolar;
    case 14: return stages[release].time = x;
    case 15: return stages[release].velocityAmount = (0.5f - x) * 2.0f;
    case 16: return stages[release].curve = x;
    case 17: return releaseKeyTrackAmount = bipolar;
    case 18: return keyTrackAmount = bipolar;
    case 19:
        velocityExponent = -11.0524f * x * x;
        velocityFloor = std::exp(velocityExponent);
        return velocityExponent;
    case 20: velocityCurve = static_cast<std::int32_t>(5.9f * x); return static_cast<float>(velocityCurve);
    case 21: sync = x >= 0.5f; return sync ? 1.0f : 0.0f;
    case 24: return stages[fadeOut].time = 0.5f * x;
    case 26:
        if (x > 0.49f && x < 0.51f)
            stages[sustainSlope] = {0.0f, 0.0f, 0.0f, -1.0f};
        else
        {
            // The further from the centre, the shorter the slope.
            stages[sustainSlope].time = (x > 0.5f ? 1.0f - x : x) * 2.0f;
            stages[sustainSlope].velocityAmount = stages[decay].velocityAmount;
            stages[sustainSlope].curve = stages[decay].curve;
            stages[sustainSlope].level = x > 0.5f ? 1.0f : 0.0f;
        }
        return stages[sustainSlope].time;
    case 27: return stages[sustainSlope].curve = x;
    case 28: return delay = envelopeDelayTimeType().normalisedToValue(x) * controlRate;
    default: return 0.0f; // 22, 23, 25 and indices outside 0..28: only the counter moves
    }
}

float EnvelopeParams::consumeMinimumTime(float t) const noexcept
{
    const float u = std::min(1.0f, std::max(pendingMinimumTime, t));
    pendingMinimumTime = 0.0f;
    return u > 0.0f ? u : 0.0f;
}

float EnvelopeParams::normalisedTimeToTicks(float n) noexcept
{
    return controlRate * J5EnvelopeTime::stageTime(consumeMinimumTime(n), envelopeStageTimeType().getMax());
}
} // namespace Olvex::J5M
