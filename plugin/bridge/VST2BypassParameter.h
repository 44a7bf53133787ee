#pragma once

#include "plugin/bridge/ZNTVSTPluginInstance.h"

namespace juce
{
/** The host's bypass switch for an engine that answered canDo "bypass": setting it sends
    effSetBypass through the wrapper. Not counted among the engine's parameters. */
class ZNTVSTPluginInstance::VST2BypassParameter final : public AudioPluginInstance::Parameter
{
public:
    explicit VST2BypassParameter(ZNTVSTPluginInstance& owner);

    float getValue() const override { return isOn ? 1.0f : 0.0f; }
    /** Any value not approximately 0 turns bypass on. Any thread (takes the instance lock). */
    void setValue(float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    String getName(int) const override { return "Bypass"; }
    String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    bool isAutomatable() const override { return true; }
    String getText(float value, int) const override;
    float getValueForText(const String& text) const override;
    StringArray getAllValueStrings() const override { return valueStrings; }
    String getParameterID() const override { return {}; }

private:
    ZNTVSTPluginInstance& parent;
    std::atomic<bool> isOn{false};
    const StringArray onStrings, offStrings, valueStrings;
};
} // namespace juce
