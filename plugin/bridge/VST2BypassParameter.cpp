#include "plugin/bridge/VST2BypassParameter.h"

#include <cmath>
#include <limits>

namespace juce
{
namespace
{
bool approximatelyZero(float v) noexcept
{
    return std::abs(v) < std::numeric_limits<float>::min();
}
} // namespace

ZNTVSTPluginInstance::VST2BypassParameter::VST2BypassParameter(ZNTVSTPluginInstance& owner)
    : parent(owner),
      onStrings{TRANS("on"), TRANS("yes"), TRANS("true")},
      offStrings{TRANS("off"), TRANS("no"), TRANS("false")},
      valueStrings{TRANS("Off"), TRANS("On")}
{
}

void ZNTVSTPluginInstance::VST2BypassParameter::setValue(float newValue)
{
    isOn = !approximatelyZero(newValue);
    if (parent.vstSupportsBypass)
        parent.dispatchToEngine(effSetBypass, 0, isOn ? 1 : 0, nullptr, 0.0f);
}

String ZNTVSTPluginInstance::VST2BypassParameter::getText(float value, int) const
{
    return approximatelyZero(value) ? TRANS("Off") : TRANS("On");
}

float ZNTVSTPluginInstance::VST2BypassParameter::getValueForText(const String& text) const
{
    const auto lower = text.toLowerCase();
    if (onStrings.contains(lower))
        return 1.0f;
    if (offStrings.contains(lower))
        return 0.0f;
    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}
} // namespace juce
