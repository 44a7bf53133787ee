#include "plugin/bridge/VSTParameter.h"

#include "platform/vst2/EngineQueries.h"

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

/** A private query about parameter index; false when the engine does not answer it. */
bool askEngine(const ZNTVSTPluginInstance& instance, VstIntPtr code, EngineQueries::ParameterQuery& query)
{
    return instance.dispatchToEngine(effVendorSpecific, EngineQueries::kQuery, code, &query, 0.0f) == EngineQueries::kAnswer;
}

String textOf(const char* buffer, size_t size)
{
    return String::fromUTF8(buffer, static_cast<int>(strnlen(buffer, size))).trim();
}
} // namespace

ZNTVSTPluginInstance::VSTParameter::Description
ZNTVSTPluginInstance::VSTParameter::describeFromEngine(const ZNTVSTPluginInstance& owner, int index)
{
    Description description;
    VstParameterProperties properties{};
    if (owner.dispatchToEngine(effGetParameterProperties, index, 0, &properties, 0.0f) != 0)
    {
        description.name = textOf(properties.label, sizeof(properties.label));
        const auto shortName = textOf(properties.shortLabel, sizeof(properties.shortLabel));
        if (shortName.isNotEmpty() && shortName != description.name)
            description.shortNames.add(shortName);
        if ((properties.flags & kVstParameterIsSwitch) != 0)
        {
            description.isSwitch = true;
            description.numSteps = 2;
        }
        else if ((properties.flags & kVstParameterUsesIntegerMinMax) != 0 && properties.maxInteger > properties.minInteger)
        {
            const auto steps = static_cast<int64>(properties.maxInteger) - properties.minInteger + 1;
            description.numSteps = static_cast<int>(std::min<int64>(steps, AudioProcessor::getDefaultNumParameterSteps()));
        }
    }
    EngineQueries::ParameterQuery query;
    query.parameter = index;
    if (askEngine(owner, EngineQueries::kDefaultValue, query))
    {
        description.defaultValue = std::isfinite(query.value) ? jlimit(0.0f, 1.0f, query.value) : 0.0f;
        description.engineTexts = true;
    }
    return description;
}

std::optional<ZNTVSTPluginInstance::VSTParameter::Description>
ZNTVSTPluginInstance::VSTParameter::describeFromXml(const VSTXMLInfo& xml, int index)
{
    const auto info = xml.describeParameter(index, AudioProcessor::getDefaultNumParameterSteps());
    if (!info)
        return std::nullopt;
    Description description;
    description.name = String::fromUTF8(info->name.c_str());
    for (const auto& shortName : info->shortNames)
        description.shortNames.add(String::fromUTF8(shortName.c_str()));
    description.defaultValue = std::isfinite(info->defaultValue) ? jlimit(0.0f, 1.0f, info->defaultValue) : 0.0f;
    description.label = String::fromUTF8(info->label.c_str());
    description.numSteps = std::max(1, info->numSteps);
    description.isSwitch = info->isSwitch;
    for (const auto& text : info->valueStrings)
        description.valueStrings.add(String::fromUTF8(text.c_str()));
    description.valueType = info->valueType;
    return description;
}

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
    if (info.valueType != nullptr)
    {
        for (const auto& entry : info.valueType->entries)
            if (entry.range.contains(value))
                return String::fromUTF8(entry.name.c_str()).substring(0, maximumLength);
        return {};
    }
    if (info.engineTexts)
    {
        EngineQueries::ParameterQuery query;
        query.parameter = index;
        query.value = value;
        if (askEngine(instance, EngineQueries::kValueText, query))
            return textOf(query.text, sizeof(query.text)).substring(0, maximumLength);
    }
    if (info.isSwitch)
        return value < 0.5f ? TRANS("Off") : TRANS("On");
    return String(value).substring(0, maximumLength);
}

float ZNTVSTPluginInstance::VSTParameter::getValueForText(const String& text) const
{
    if (info.valueType != nullptr)
        for (const auto& entry : info.valueType->entries)
            if (text == String::fromUTF8(entry.name.c_str()))
                return (entry.range.low + entry.range.high) * 0.5f;
    if (info.engineTexts)
    {
        EngineQueries::ParameterQuery query;
        query.parameter = index;
        text.copyToUTF8(query.text, sizeof(query.text));
        if (askEngine(instance, EngineQueries::kTextValue, query))
            return query.value;
    }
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
    if (info.valueType != nullptr)
        return getText(getValue(), 1024);
    if (info.engineTexts)
        return parameterText(instance, effGetParamDisplay, index);
    if (info.isSwitch || !info.valueStrings.isEmpty())
        return getText(getValue(), 1024);
    return parameterText(instance, effGetParamDisplay, index);
}
} // namespace juce
