#include "plugin/bridge/VSTParameter.h"

#include <cmath>

namespace juce
{
namespace
{
/** A name, label or display text: engines often answer 0 after filling the buffer, so the
    buffer is read whatever the answer. */
String parameterText(const ZNTVSTPluginInstance& instance, int32 opcode, int index)
{
    char buffer[256] = {};
    instance.dispatchToEngine(opcode, index, 0, buffer, 0.0f);
    buffer[sizeof(buffer) - 1] = 0;
    return String::fromUTF8(buffer).trim();
}
} // namespace

ZNTVSTPluginInstance::VSTParameter::VSTParameter(ZNTVSTPluginInstance& owner, int parameterIndex, bool canAutomate,
                                                 bool isMeta, Description description)
    : HostedAudioProcessorParameter(1),
      instance(owner),
      index(parameterIndex),
      automatable(canAutomate),
      meta(isMeta),
      info(std::move(description)),
      onStrings{TRANS("on"), TRANS("yes"), TRANS("true")},
      offStrings{TRANS("off"), TRANS("no"), TRANS("false")}
{
}

float ZNTVSTPluginInstance::VSTParameter::getValue() const
{
    return instance.getEngineParameter(index);
}

void ZNTVSTPluginInstance::VSTParameter::setValue(float newValue)
{
    instance.setEngineParameter(index, newValue);
}

String ZNTVSTPluginInstance::VSTParameter::getName(int maximumStringLength) const
{
    if (info.name.isEmpty())
        return parameterText(instance, effGetParamName, index);
    if (info.name.length() <= maximumStringLength || info.shortNames.isEmpty())
        return info.name;
    for (const auto& shortName : info.shortNames)
        if (shortName.length() <= maximumStringLength)
            return shortName;
    return info.shortNames[info.shortNames.size() - 1];
}

String ZNTVSTPluginInstance::VSTParameter::getLabel() const
{
    return info.label.isNotEmpty() ? info.label : parameterText(instance, effGetParamLabel, index);
}

String ZNTVSTPluginInstance::VSTParameter::getText(float value, int maximumLength) const
{
    if (info.isSwitch)
        return value < 0.5f ? TRANS("Off") : TRANS("On");
    return String(value).substring(0, maximumLength);
}

float ZNTVSTPluginInstance::VSTParameter::getValueForText(const String& text) const
{
    const float number = text.retainCharacters("-0123456789.").getFloatValue();
    if (!info.isSwitch)
        return number;
    for (const auto& on : onStrings)
        if (text.equalsIgnoreCase(on))
            return 1.0f;
    for (const auto& off : offStrings)
        if (text.equalsIgnoreCase(off))
            return 0.0f;
    return number < 0.5f ? 0.0f : 1.0f;
}

String ZNTVSTPluginInstance::VSTParameter::getCurrentValueAsText() const
{
    if (info.isSwitch || !info.valueStrings.isEmpty())
        return getText(getValue(), 1024);
    return parameterText(instance, effGetParamDisplay, index);
}
} // namespace juce
