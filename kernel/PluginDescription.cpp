#include "kernel/PluginDescription.h"

#include "kernel/Paths.h"

#include <cstdlib>

namespace Tolvane
{
namespace
{
// The per-user counterpart of the system's application-support folder.
std::string applicationDataBase()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0)
        return std::string(home) + "/.local/share";
    return "/tmp";
}

const std::vector<std::string>& defaultCanDos()
{
    static const std::vector<std::string> names = {"receiveVstEvents",   "receiveVstMidiEvent",
                                                   "sendVstEvents",      "sendVstMidiEvent",
                                                   "receiveVstTimeInfo", "conformsToWindowRules"};
    return names;
}
} // namespace

std::string PluginDescription::getDataFolder() const
{
    if (!dataFolder.empty())
        return dataFolder;
    std::string folder = applicationDataBase();
    return joinPath(joinPath(folder, getVendorName()), getName());
}

JsonPluginDescription::JsonPluginDescription(const std::string& text)
{
    Serializable::setState(text);
}

std::int32_t JsonPluginDescription::getInt32(const std::string& key, std::int32_t def) const
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(Json::getInt(object, key, static_cast<std::int64_t>(def)))));
}

bool JsonPluginDescription::findStrictInt(const std::string& key, std::int32_t& out) const
{
    if (const auto* v = Json::getAs<std::int64_t>(object, key))
    {
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)));
        return true;
    }
    return false;
}

std::vector<std::string> JsonPluginDescription::getCanDoList() const
{
    const auto* v = Json::find(object, "canDo");
    if (v == nullptr)
        return defaultCanDos();
    std::vector<std::string> list;
    if (v->is<picojson::array>())
        for (const auto& item : v->get<picojson::array>())
            if (item.is<std::string>())
                list.push_back(item.get<std::string>());
    return list;
}

std::string JsonPluginDescription::getVstId() const { return Json::getString(object, "vstid", ""); }
bool JsonPluginDescription::isSynth() const { return Json::getBool(object, "isSynth", true); }
std::string JsonPluginDescription::getName() const { return Json::getString(object, "name", ""); }
std::string JsonPluginDescription::getProductName() const { return Json::getString(object, "productName", ""); }
std::string JsonPluginDescription::getVendorName() const { return Json::getString(object, "vendorName", ""); }
std::int32_t JsonPluginDescription::getVendorVersion() const { return getInt32("vendorVersion", 1); }
std::int32_t JsonPluginDescription::getPatchFormatVersion() const { return getInt32("patchFormatVersion", 1); }
std::int32_t JsonPluginDescription::getNumInputs() const { return getInt32("numInputs", 0); }
std::int32_t JsonPluginDescription::getNumOutputs() const { return getInt32("numOutputs", 2); }
std::string JsonPluginDescription::getOutputName(int index) const { return "Out" + std::to_string(index + 1); }
std::string JsonPluginDescription::getInputName(int index) const { return "In" + std::to_string(index + 1); }
std::int32_t JsonPluginDescription::getNumPrograms() const { return getInt32("numPrograms", 1); }
bool JsonPluginDescription::hasMidiOut() const { return Json::getBool(object, "hasMidiOut", true); }
std::int32_t JsonPluginDescription::getPluginCategory() const { return getInt32("pluginCategory", 2); }
std::int32_t JsonPluginDescription::getTailSize() const { return getInt32("tailSize", 0); }
std::int32_t JsonPluginDescription::getInitialDelay() const { return getInt32("initialDelay", 0); }
bool JsonPluginDescription::hasInputVu() const { return Json::getBool(object, "hasInputVu", false); }
bool JsonPluginDescription::hasOutputVu() const { return Json::getBool(object, "hasOutputVu", false); }
std::int32_t JsonPluginDescription::getVuMeterRefreshMs() const { return getInt32("vuMeterRefreshMs", 50); }
std::int32_t JsonPluginDescription::getVuMeterPeakHoldMs() const { return getInt32("vuMeterPeakHoldMs", 1000); }
bool JsonPluginDescription::isVuMeterDbMode() const { return Json::getBool(object, "vuMeterDbMode", false); }
float JsonPluginDescription::getVuMeterDbMin() const { return getFloat("vuMeterDbMin", -96.0f); }
float JsonPluginDescription::getVuMeterDbMax() const { return getFloat("vuMeterDbMax", 0.0f); }

std::vector<PluginDescription::VuMeterEntry> JsonPluginDescription::getVuMeters() const
{
    std::vector<VuMeterEntry> list;
    if (const auto* a = Json::getAs<picojson::array>(object, "vuMeters"))
        for (const auto& item : *a)
        {
            VuMeterEntry e;
            e.name = Json::getString(item, "name", "");
            e.target = Json::getString(item, "target", "");
            e.channel = static_cast<std::int32_t>(Json::getInt(item, "channel", 0));
            list.push_back(std::move(e));
        }
    return list;
}

std::int32_t JsonPluginDescription::getNumDecimators() const { return getInt32("numDecimators", 0); }
std::int32_t JsonPluginDescription::getEditorWidth() const { return getInt32("editorWidth", 100); }
std::int32_t JsonPluginDescription::getEditorHeight() const { return getInt32("editorHeight", 100); }
std::int32_t JsonPluginDescription::getEditorMinWidth() const { return getInt32("editorMinWidth", getEditorWidth()); }
std::int32_t JsonPluginDescription::getEditorMinHeight() const { return getInt32("editorMinHeight", getEditorHeight()); }
std::string JsonPluginDescription::getInitialPreset() const { return Json::getString(object, "initialPreset", ""); }
bool JsonPluginDescription::hasJavascriptSupport() const { return Json::getBool(object, "hasJavascriptSupport", false); }
bool JsonPluginDescription::useCompression() const { return Json::getBool(object, "useCompression", false); }
bool JsonPluginDescription::wantsPanelPresetNotifications() const
{
    return Json::getBool(object, "wantsPanelPresetNotifications", false);
}

std::int32_t JsonPluginDescription::getModulatorsRate() const
{
    if (Json::find(object, "modulatorsRate") != nullptr)
        return getInt32("modulatorsRate", 128);
    return getInt32("controlRate", 128);
}

bool JsonPluginDescription::getBool(const std::string& key, bool def) const { return Json::getBool(object, key, def); }

std::string JsonPluginDescription::getString(const std::string& key, const std::string& def) const
{
    return Json::getString(object, key, def);
}

std::int64_t JsonPluginDescription::getInt(const std::string& key, std::int64_t def) const
{
    return Json::getInt(object, key, def);
}

const picojson::value& JsonPluginDescription::getValue(const std::string& key) const
{
    static const picojson::value null;
    const auto* v = Json::find(object, key);
    return v != nullptr ? *v : null;
}

float JsonPluginDescription::getFloat(const std::string& key, float def) const
{
    return Json::getFloat(object, key, def);
}

std::int32_t JsonPluginDescription::getMidiNoteDisplayOffset() const
{
    std::int32_t v = 0;
    return findStrictInt("midiNoteDisplayOffset", v) ? v : 0;
}

std::int32_t JsonPluginDescription::getPitchBendRangeUp() const
{
    std::int32_t v = 12;
    if (findStrictInt("pitchBendRangeUp", v) || findStrictInt("pitchBendRange", v))
        return v;
    return 12;
}

std::int32_t JsonPluginDescription::getPitchBendRangeDown() const
{
    std::int32_t v = 12;
    if (findStrictInt("pitchBendRangeDown", v) || findStrictInt("pitchBendRange", v))
        return v;
    return 12;
}

std::int32_t JsonPluginDescription::getMaxCrossInstancesNotesCount() const
{
    return getInt32("maxCrossInstancesNotesCount", 128);
}

float JsonPluginDescription::getInputLevelScaling() const { return getFloat("inputLevelScaling", 1.0f); }
float JsonPluginDescription::getOutputLevelScaling() const { return getFloat("outputLevelScaling", 1.0f); }

void JsonPluginDescription::getJson(picojson::value& out) const
{
    out = object;
}

bool JsonPluginDescription::setJson(const picojson::value& value)
{
    if (!value.is<picojson::object>())
        return false;
    object = value;
    return true;
}
} // namespace Tolvane
