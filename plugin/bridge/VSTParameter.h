#pragma once

#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "plugin/hosting/VSTXMLInfo.h"

namespace juce
{
/** One engine parameter as the host sees it. Value reads and writes go straight to the
    engine's parameter functions, which keep their values in atomic storage: they run on the
    audio thread too and never wait on the instance lock that state and program changes hold.
    Names, labels and display texts come from the engine's dispatcher unless a description
    supplies them: a ".vstxml" file beside a module loaded from disk (the in-process engine has
    none) gives names, short names, defaults, labels, steps, switches and value types. */
class ZNTVSTPluginInstance::VSTParameter final : public HostedAudioProcessorParameter
{
public:
    /** What a parameter description gives; the defaults are those of an undescribed parameter. */
    struct Description
    {
        String name;                   ///< empty: the engine's name (effGetParamName)
        StringArray shortNames;        ///< sorted by length, shortest first
        float defaultValue = 0.0f;     ///< 0..1
        String label;                  ///< empty: the engine's label (effGetParamLabel)
        int numSteps = AudioProcessor::getDefaultNumParameterSteps();
        bool isSwitch = false;         ///< two states, "Off" below 0.5 and "On" from 0.5
        StringArray valueStrings;
        /** The description's value type (owned by it): texts of values are its entries' names,
            and an entry's name reads as the middle of its range. Null when none. */
        const VSTXMLInfo::ValueType* valueType = nullptr;
        /** The engine answers the private text queries (EngineQueries): texts of any value and
            values of typed texts come from it, as the engine shows and reads them. */
        bool engineTexts = false;
    };

    /** What the engine tells of parameter index through the VST 2.4 interface: its full name
        and steps from effGetParameterProperties, its default and texts from the private
        queries. An engine that answers neither gives the undescribed defaults. */
    static Description describeFromEngine(const ZNTVSTPluginInstance& owner, int index);
    /** What a parameter description says of parameter index; nothing when it has no parameter
        of that id. The description must outlive the parameter (the module holds it). */
    static std::optional<Description> describeFromXml(const VSTXMLInfo& xml, int index);

    VSTParameter(ZNTVSTPluginInstance& owner, int index, bool automatable, bool meta, Description description);

    /** The engine's value, 0..1; 0 without an engine. Any thread. */
    float getValue() const override;
    /** Sends the value to the engine unless it is approximately the one it holds. Any thread. */
    void setValue(float newValue) override;
    float getDefaultValue() const override { return info.defaultValue; }
    String getName(int maximumStringLength) const override;
    String getLabel() const override;
    int getNumSteps() const override { return info.numSteps; }
    bool isDiscrete() const override { return info.numSteps != AudioProcessor::getDefaultNumParameterSteps(); }
    bool isBoolean() const override { return info.isSwitch; }
    String getText(float value, int maximumLength) const override;
    float getValueForText(const String& text) const override;
    bool isAutomatable() const override { return automatable; }
    /** The product's engine (engineTexts) ignores the host's writes to a parameter the host may
        not automate (one that mirrors another): such a parameter is a meter, which the VST3
        client offers the host as read only. Another engine's parameters are all plain ones. */
    Category getCategory() const override
    {
        return automatable || !info.engineTexts ? genericParameter : outputMeter;
    }
    bool isMetaParameter() const override { return meta; }
    String getCurrentValueAsText() const override;
    StringArray getAllValueStrings() const override { return info.valueStrings; }
    /** The engine's parameter index in decimal. */
    String getParameterID() const override { return String(index); }

private:
    ZNTVSTPluginInstance& instance;
    const int index;
    const bool automatable;
    const bool meta;
    const Description info;
    const StringArray onStrings, offStrings;
};
} // namespace juce
