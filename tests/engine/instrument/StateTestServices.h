#pragma once

// Engine services for the state, preset and primary-instrument tests: engine parameters in an
// array, content packs as maps of file texts, a call log of the queues and bindings.

#include "engine/instrument/InstrumentServices.h"
#include "kernel/JsonWriter.h"

#include <map>
#include <string>
#include <vector>

namespace StateTest
{
class Services : public Znt::InstrumentServices
{
public:
    bool savePresetsAsParameters() const override { return asParameters; }
    bool reloadInitialTemplateWhenReceivingPreset() const override { return reloadTemplate; }
    bool ignoreSampleLoadsWhenLoadingTemplatePreset() const override { return ignoreSamples; }
    int getEngineParameterCount() const override { return static_cast<int>(parameters.size()); }
    float getEngineParameter(int index) override { return parameters.at(static_cast<std::size_t>(index)); }
    void setEngineParameter(int index, float value) override { parameters.at(static_cast<std::size_t>(index)) = value; }
    float getEngineParameterDefault(int index, Znt::PluginsRegistryHolder&) override { return 0.25f * static_cast<float>(index); }
    void forgetParameterBindings() override { log.push_back("forget"); }
    void bindParameters(Znt::PluginsRegistryHolder&) override { log.push_back("bind"); }
    void clearPendingParameterChanges() override { log.push_back("clearMarks"); }
    void drainCallbackQueue() override { log.push_back("callbacks"); }
    void drainRunnableQueue() override { log.push_back("runnables"); }
    bool hasExpansions() const override { return !packs.empty(); }
    bool hasExpansion(const std::string& id) const override { return packs.count(id) != 0; }
    bool readContentFile(const std::string& id, const std::string& path, std::string& text) override
    {
        reads.push_back(id + "|" + path);
        auto pack = packs.find(id);
        if (pack == packs.end())
            return false;
        auto file = pack->second.find(path);
        if (file == pack->second.end())
            return false;
        text = file->second;
        return true;
    }
    bool importPresetFile(const std::string& fileName, const std::string& text) override
    {
        written[fileName] = text;
        return true;
    }
    std::vector<std::string> getFirstExpansionPresets() override { return presetList; }
    std::string getInitialPresetName() override { return initialPreset; }
    Tolvane::Configuration* getConfiguration() override { return configuration; }

    bool asParameters = false;
    bool reloadTemplate = false;
    bool ignoreSamples = false;
    std::vector<float> parameters;
    /** Expansion id ("" for the first one) -> path -> text. */
    std::map<std::string, std::map<std::string, std::string>> packs;
    std::map<std::string, std::string> written;
    std::vector<std::string> presetList;
    std::string initialPreset;
    Tolvane::Configuration* configuration = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> reads;
};

/** The JSON text of a value, as the engine writes it. */
inline std::string textOf(const picojson::value& value)
{
    std::string text;
    Znt::serializeJson(value, text);
    return text;
}

inline picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    if (!error.empty())
        throw std::runtime_error("bad test JSON: " + error);
    return v;
}
} // namespace StateTest
