#include "kernel/VstPlugin.h"

#include "kernel/InternalPlugin.h"
#include "kernel/ParametersDescription.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Host parameters of the plug-in object.

namespace Tolvane
{
namespace
{
/** "%03d" of value: three digits at least, with a minus sign in front of two for negatives. */
std::string threeDigits(int value)
{
    char digits[16];
    const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    std::string text(digits, end);
    const std::size_t width = value < 0 ? 2 : 3;
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return value < 0 ? "-" + text : text;
}

/** A host parameter value as the plug-in takes it, as at the host's entry: false for a
    non-finite one, which changes nothing; one outside 0..1 is bounded. */
bool normaliseHostValue(float& value) noexcept
{
    if (!std::isfinite(value))
        return false;
    value = std::clamp(value, 0.0f, 1.0f);
    return true;
}
} // namespace

void VstPlugin::hostSetParameter(AEffect* effect, VstInt32 index, float value)
{
    // Called by the host through the record: nothing may unwind into it.
    try
    {
        // A non-finite value would reach the modules and their smoothers as it is.
        auto* self = static_cast<VstPlugin*>(AudioEffect::fromAeffect(effect));
        if (!normaliseHostValue(value) || self == nullptr)
            return;
        // A parameter the host may not automate keeps its value; the host, which now shows
        // the one it sent, is recorded as showing it, so the next report puts its view back.
        if (self->canParameterBeAutomated(index))
            self->setParameter(index, value);
        self->hostParameterWasSet(index, value);
    }
    catch (...)
    {
    }
}

void VstPlugin::setParameter(VstInt32 index, float value)
{
    if (acceptsParameters() && normaliseHostValue(value))
        setInternalParameter(index, value);
}

float VstPlugin::getParameter(VstInt32 index)
{
    InternalPlugin* plugin = hosted();
    return plugin != nullptr ? plugin->getParameterValue(index) : 0.0f;
}

void VstPlugin::setInternalParameter(int index, float value)
{
    InternalPlugin* plugin = hosted();
    if (index >= 0 && plugin != nullptr && index < plugin->getNumParameters())
        plugin->setParameterValue(index, value);
}

void VstPlugin::setParameterAutomated(VstInt32 index, float value)
{
    if (index < 0 || index >= numParams)
        return;
    if (canParameterBeAutomated(index))
        AudioEffectX::setParameterAutomated(index, value);
    else
        setParameter(index, value);
}

bool VstPlugin::canParameterBeAutomated(VstInt32 index)
{
    return index >= 0 && index < numParams && parametersDescription != nullptr
           && parametersDescription->canBeAutomated(index);
}

bool VstPlugin::beginEdit(VstInt32 index)
{
    if (index < 0 || index >= numParams)
        return false;
    if (hosted() != nullptr)
        hosted()->beginParameterEdit(index);
    return canParameterBeAutomated(index) ? AudioEffectX::beginEdit(index) : true;
}

bool VstPlugin::endEdit(VstInt32 index)
{
    if (index < 0 || index >= numParams)
        return false;
    if (hosted() != nullptr)
        hosted()->endParameterEdit(index);
    return canParameterBeAutomated(index) ? AudioEffectX::endEdit(index) : true;
}

void VstPlugin::getParameterLabel(VstInt32 index, char* label)
{
    vstCopyText(label, "", kVstMaxParamStrLen);
}

void VstPlugin::getParameterDisplay(VstInt32 index, char* text)
{
    const double scaled = static_cast<double>(getParameter(index)) * 100.0;
    const int value = std::isfinite(scaled) ? static_cast<int>(std::clamp(scaled, -1.0e9, 1.0e9)) : 0;
    vstCopyText(text, threeDigits(value).c_str(), kVstMaxParamStrLen);
}

void VstPlugin::getParameterName(VstInt32 index, char* text)
{
    std::string name;
    if (index >= 0 && index < numParams && parametersDescription != nullptr)
        name = parametersDescription->getParameterName(index);
    vstCopyText(text, name.c_str(), kVstMaxParamStrLen);
}
} // namespace Tolvane
