#include "SurroundPanner.h"

namespace Olvex::J5M
{
namespace SurroundPanTypes
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString rearOrderType("LR|RL");
const xvParameterTypeString autoType("Off|Left|Right");
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB lfeType("%+.1f", "dB", -100.0f, 12.0f);
} // namespace SurroundPanTypes

const xvParameterInfo* SurroundPanner::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == first + rateRow)
        return &rateInfo;
    return EffectFrame::getParameterInfo(index);
}

void SurroundPanner::tempoChanged(std::int32_t, double) noexcept
{
    if (sync)
        updateRate();
}

bool SurroundPanner::setPannerRow(std::int64_t index, float n) noexcept
{
    switch (index - first)
    {
    case rearOrderRow: rearSwap = SurroundPanTypes::rearOrderType.normalisedToIndex(n) != 0; break;
    case lfeRow: lfeTarget = 2.0f * n * n; break;
    case rotateRow: rotation = (n - 0.5f) * 200.0f; break;
    case autoRow:
    {
        const int item = SurroundPanTypes::autoType.normalisedToIndex(n);
        autoDirection = item == 2 ? 0.5f : item == 1 ? -0.5f : 0.0f;
        break;
    }
    case syncRow:
    {
        sync = SurroundPanTypes::onOffType.normalisedToIndex(n) != 0;
        const xvParameterType* type = sync ? static_cast<const xvParameterType*>(&syncListType) : &lfoRateType;
        if (rateInfo.type != type)
        {
            rateInfo.type = type;
            notifyRowChanged(first + rateRow);
        }
        setParameter(first + rateRow, value(first + rateRow));
        break;
    }
    case rateRow: updateRate(); break;
    default: return false;
    }
    return true;
}

float SurroundPanner::rotationNow() noexcept
{
    if (autoDirection != 0.0f)
        return autoDirection * (phase + 1.0f) + rotation * 0.01f;
    phase = 1.0f;
    return rotation * 0.01f;
}

bool SurroundPanner::takeSixChannels(float** in, float** out, std::uint64_t* flags) noexcept
{
    *flags |= xvProcessFlags::channels3And4 | xvProcessFlags::channel5 | xvProcessFlags::channel6;
    for (int c = 0; c < 6; ++c)
        if (!in[c] || !out[c])
            return false;
    return true;
}
} // namespace Olvex::J5M
