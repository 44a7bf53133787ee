// zntdesc: prints what the engine reads from a content's descriptions: every plug-in
// description answer, the host parameter list, the project's parameter definition and the
// tempo-sync table.

#include "engine/content/EngineParameters.h"
#include "engine/content/FileSystem.h"
#include "engine/content/ZintraPluginDescription.h"
#include "engine/content/ZntProject.h"
#include "kernel/JsonWriter.h"
#include "platform/os/Alerts.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kUsage = R"usage(Usage: zntdesc <content>

Prints what the engine reads from the descriptions of <content>: a data folder holding
"data.zntz", a container, a ".zip" archive or a content folder holding
"pluginDescription.json". Sections:
  description   every plug-in description answer; "(default)" marks an absent key
  host          the host parameter list (name, automation, property kinds)
  definition    the project's parameter definition: targets, masters, relations, groups
  tempo         the tempo-sync table (the content's "tempoDivisions.json" or the built-in one)

Options:
  -h, --help    Show this help.

Problems in the content (missing files, JSON that does not parse, unknown parameter ids,
master loops) are printed to standard error.
Exit status: 0 when the content read cleanly, 1 when it reported a problem or the output
could not be written, 2 for a bad command line.
)usage";

/** Prints alerts to standard error and counts them: any alert means the content has a problem. */
class CountingAlerts final : public Tolvane::Platform::AlertBackend
{
public:
    int show(const Tolvane::Platform::AlertRequest& request) override
    {
        ++count;
        std::fprintf(stderr, "%s: %s\n", request.title.c_str(), request.message.c_str());
        return Tolvane::Platform::kAlertDefaultButton;
    }
    int count = 0;
};

std::string number(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(value));
    return std::string(buffer, result.ptr);
}

std::string yesNo(bool value)
{
    return value ? "true" : "false";
}

std::string json(const picojson::value& value)
{
    std::string text;
    Znt::serializeJson(value, text);
    // One line per answer: the writer's line breaks become spaces.
    std::string line;
    bool lastWasSpace = false;
    for (char c : text)
    {
        const bool space = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        if (space && lastWasSpace)
            continue;
        line += space ? ' ' : c;
        lastWasSpace = space;
    }
    return line;
}

/** text in double quotes; quotes, backslashes and control characters escaped. */
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
        {
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned>(c));
            out += code;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void printDescription(std::string& out, const Znt::ZintraPluginDescription& d)
{
    picojson::value object;
    d.getJson(object);
    auto has = [&object](const char* key) { return Tolvane::Json::find(object, key) != nullptr; };
    auto line = [&](const char* label, const std::string& value, std::initializer_list<const char*> keys) {
        bool present = false;
        for (const char* key : keys)
            present = present || has(key);
        out += std::string("  ") + label + ": " + value + (present || keys.size() == 0 ? "" : " (default)") + "\n";
    };

    out += "[description]\n";
    std::string canDo;
    for (const auto& name : d.getCanDoList())
        canDo += (canDo.empty() ? "" : " ") + name;
    line("canDo", "[" + canDo + "]", {"canDo"});
    line("vstid", quoted(d.getVstId()), {"vstid"});
    line("isSynth", yesNo(d.isSynth()), {"isSynth"});
    line("name", quoted(d.getName()), {"name"});
    line("productName", quoted(d.getProductName()), {"productName"});
    line("vendorName", quoted(d.getVendorName()), {"vendorName"});
    line("vendorVersion", std::to_string(d.getVendorVersion()), {"vendorVersion"});
    line("patchFormatVersion", std::to_string(d.getPatchFormatVersion()), {"patchFormatVersion"});
    line("numInputs", std::to_string(d.getNumInputs()), {"numInputs"});
    line("numOutputs", std::to_string(d.getNumOutputs()), {"numOutputs"});
    std::string names;
    for (int i = 0; i < d.getNumInputs() && i < 64; ++i)
        names += (names.empty() ? "" : " ") + d.getInputName(i);
    line("input names", "[" + names + "]", {});
    names.clear();
    for (int i = 0; i < d.getNumOutputs() && i < 64; ++i)
        names += (names.empty() ? "" : " ") + d.getOutputName(i);
    line("output names", "[" + names + "]", {});
    line("numPrograms", std::to_string(d.getNumPrograms()), {"numPrograms"});
    line("hasMidiOut", yesNo(d.hasMidiOut()), {"hasMidiOut"});
    line("pluginCategory", std::to_string(d.getPluginCategory()), {"pluginCategory"});
    line("tailSize", std::to_string(d.getTailSize()), {"tailSize"});
    line("initialDelay", std::to_string(d.getInitialDelay()), {"initialDelay"});
    line("hasInputVu", yesNo(d.hasInputVu()), {"hasInputVu"});
    line("hasOutputVu", yesNo(d.hasOutputVu()), {"hasOutputVu"});
    line("vuMeterRefreshMs", std::to_string(d.getVuMeterRefreshMs()), {"vuMeterRefreshMs"});
    line("vuMeterPeakHoldMs", std::to_string(d.getVuMeterPeakHoldMs()), {"vuMeterPeakHoldMs"});
    line("vuMeterDbMode", yesNo(d.isVuMeterDbMode()), {"vuMeterDbMode"});
    line("vuMeterDbMin", number(d.getVuMeterDbMin()), {"vuMeterDbMin"});
    line("vuMeterDbMax", number(d.getVuMeterDbMax()), {"vuMeterDbMax"});
    std::string meters;
    for (const auto& m : d.getVuMeters())
        meters += (meters.empty() ? "" : " ") + quoted(m.name) + "/" + quoted(m.target) + "/" + std::to_string(m.channel);
    line("vuMeters", "[" + meters + "]", {"vuMeters"});
    line("control rate", std::to_string(d.getControlRate()), {"modulatorsRate", "controlRate"});
    line("numDecimators", std::to_string(d.getNumDecimators()), {"numDecimators"});
    line("editorWidth", std::to_string(d.getEditorWidth()), {"editorWidth"});
    line("editorHeight", std::to_string(d.getEditorHeight()), {"editorHeight"});
    line("editorMinWidth", std::to_string(d.getEditorMinWidth()), {"editorMinWidth"});
    line("editorMinHeight", std::to_string(d.getEditorMinHeight()), {"editorMinHeight"});
    line("initialPreset", quoted(d.getInitialPreset()), {"initialPreset"});
    line("hasJavascriptSupport", yesNo(d.hasJavascriptSupport()), {"hasJavascriptSupport"});
    line("useCompression", yesNo(d.useCompression()), {"useCompression"});
    line("wantsPanelPresetNotifications", yesNo(d.wantsPanelPresetNotifications()), {"wantsPanelPresetNotifications"});
    line("midiNoteDisplayOffset", std::to_string(d.getMidiNoteDisplayOffset()), {"midiNoteDisplayOffset"});
    line("pitchBendRangeUp", std::to_string(d.getPitchBendRangeUp()), {"pitchBendRangeUp", "pitchBendRange"});
    line("pitchBendRangeDown", std::to_string(d.getPitchBendRangeDown()), {"pitchBendRangeDown", "pitchBendRange"});
    line("maxCrossInstancesNotesCount", std::to_string(d.getMaxCrossInstancesNotesCount()),
         {"maxCrossInstancesNotesCount"});
    line("inputLevelScaling", number(d.getInputLevelScaling()), {"inputLevelScaling"});
    line("outputLevelScaling", number(d.getOutputLevelScaling()), {"outputLevelScaling"});

    // The project and instrument settings read through the keyed operations, with their defaults.
    struct Keyed
    {
        const char* key;
        std::function<std::string()> read;
    };
    const Keyed keyed[] = {
        {"voiceManagerPolyphonyScaling", [&] { return std::to_string(d.getInt("voiceManagerPolyphonyScaling", 4)); }},
        {"maxPolyphony", [&] { return std::to_string(d.getInt("maxPolyphony", 64)); }},
        {"maxLinuxPolyphony", [&] { return std::to_string(d.getInt("maxLinuxPolyphony", 16)); }},
        {"flipTempoSyncTimes", [&] { return yesNo(d.getBool("flipTempoSyncTimes", false)); }},
        {"flipTempoSyncDelays", [&] { return yesNo(d.getBool("flipTempoSyncDelays", false)); }},
        {"savePresetsAsParameters", [&] { return yesNo(d.getBool("savePresetsAsParameters", false)); }},
        {"reloadInitialTemplateWhenReceivingPreset",
         [&] { return yesNo(d.getBool("reloadInitialTemplateWhenReceivingPreset", false)); }},
        {"ignoreSampleLoadsWhenLoadingTemplatePreset",
         [&] { return yesNo(d.getBool("ignoreSampleLoadsWhenLoadingTemplatePreset", false)); }},
        {"silentDelayMsAfterPresetChanges", [&] { return std::to_string(d.getInt("silentDelayMsAfterPresetChanges", 0)); }},
        {"loadSamplesInBackground", [&] { return yesNo(d.getBool("loadSamplesInBackground", false)); }},
        {"backgroundSampleLoaderQueueSize", [&] { return std::to_string(d.getInt("backgroundSampleLoaderQueueSize", 1024)); }},
        {"instrumentOutputGain", [&] { return number(d.getFloat("instrumentOutputGain", 1.0f)); }},
        {"panCenterGainCompensation", [&] { return number(d.getFloat("panCenterGainCompensation", 1.0f)); }},
        {"linearPanCenterGainCompensation", [&] { return number(d.getFloat("linearPanCenterGainCompensation", 1.0f)); }},
        {"vuMetersFps", [&] { return std::to_string(d.getInt("vuMetersFps", 0)); }},
        {"exclusiveLayerSolo", [&] { return yesNo(d.getBool("exclusiveLayerSolo", true)); }},
        {"dontRenderBypassedLayers", [&] { return yesNo(d.getBool("dontRenderBypassedLayers", true)); }},
        {"dontRenderIdleLayers", [&] { return yesNo(d.getBool("dontRenderIdleLayers", true)); }},
        {"dontProcessModsOnBypassedLayers", [&] { return yesNo(d.getBool("dontProcessModsOnBypassedLayers", false)); }},
        {"dontProcessModsOnIdleLayers", [&] { return yesNo(d.getBool("dontProcessModsOnIdleLayers", false)); }},
        {"dryWetIsMixLevel", [&] { return yesNo(d.getBool("dryWetIsMixLevel", false)); }},
        {"copyInputsToOutputsBeforeProcessing",
         [&] { return yesNo(d.getBool("copyInputsToOutputsBeforeProcessing", false)); }},
        {"modulationLinksPoolSize", [&] { return std::to_string(d.getInt("modulationLinksPoolSize", 512)); }},
        {"addPathToZntr", [&] { return yesNo(d.getBool("addPathToZntr", false)); }},
        {"samplerVoiceStreamingBufferBits", [&] { return std::to_string(d.getInt("samplerVoiceStreamingBufferBits", 18)); }},
    };
    for (const auto& k : keyed)
        line(k.key, k.read(), {k.key});
    for (const char* key : {"extraExpansionFolders", "overrideSettings", "compatibleTemplateVersions",
                            "saveSettingsForPanels", "uiScales", "uiScalesFolders"})
        line(key, has(key) ? json(d.getValue(key)) : "none", {key});
    line("data folder", d.getDataFolder(), {});
}

void printHostParameters(std::string& out, const Znt::EngineParameters& parameters)
{
    out += "[host]\n  count: " + std::to_string(parameters.getNumParameters()) + "\n";
    for (int i = 0; i < parameters.getNumParameters(); ++i)
    {
        const auto* e = parameters.getEntry(i);
        out += "  " + std::to_string(i) + ": " + quoted(e->name) + (e->canBeAutomated ? "" : " not-automatable");
        if (!e->shortLabel.empty())
            out += " short=" + quoted(e->shortLabel);
        if (e->kinds.count(Tolvane::ParametersDescription::integerRange) != 0)
            out += " int=" + std::to_string(e->minInteger) + ".." + std::to_string(e->maxInteger);
        if (e->kinds.count(Tolvane::ParametersDescription::floatSteps) != 0)
            out += " steps=" + number(e->stepFloat) + "/" + number(e->smallStepFloat) + "/" + number(e->largeStepFloat);
        if (e->kinds.count(Tolvane::ParametersDescription::integerSteps) != 0)
            out += " intSteps=" + std::to_string(e->stepInteger) + "/" + std::to_string(e->largeStepInteger);
        if (e->displayIndex)
            out += " display=" + std::to_string(*e->displayIndex);
        if (e->kinds.count(Tolvane::ZintraParametersDescription::kSwitchKind) != 0)
            out += " switch";
        out += "\n";
    }
}

void printDefinition(std::string& out, const Znt::ZntProject::ParametersDefinition& def)
{
    out += "[definition]\n  groups:";
    for (int g = 0; g < def.getNumParameterGroups(); ++g)
        out += " " + std::to_string(g) + "=" + quoted(def.getParameterGroupName(g));
    out += "\n  count: " + std::to_string(def.getNumParameters()) + "\n";
    for (int i = 0; i < def.getNumParameters(); ++i)
    {
        const auto& p = *def.getParameter(i);
        out += "  " + std::to_string(i) + ": id=" + quoted(def.getParameterId(i)) + " name="
               + quoted(def.Tolvane::JsonParametersDescription::getParameterName(i));
        if (p.group >= 0)
            out += " group=" + std::to_string(p.group);
        if (p.isSwitch)
            out += p.trigger ? " trigger" : " switch";
        if (p.steps >= 0)
            out += " steps=" + std::to_string(p.steps);
        if (p.defaultValue >= 0.0f)
            out += " default=" + number(p.defaultValue);
        if (p.hidden)
            out += " hidden";
        if (!def.canBeAutomated(i))
            out += " not-automatable";
        if (p.canModifyOtherParams)
            out += " modifies-others";
        if (p.submenuDelimiter != 0)
            out += " submenu=" + quoted(std::string(1, p.submenuDelimiter));
        if (!p.unit.empty())
            out += " unit=" + quoted(p.unit);
        if (!p.randomGroup.empty())
            out += " random=" + quoted(p.randomGroup);
        if (!p.directModuleUid.empty())
            out += " direct=" + quoted(p.directModuleUid) + ":" + std::to_string(p.directModuleParameter);
        if (!p.displayTexts.empty())
        {
            out += " texts=[";
            for (std::size_t t = 0; t < p.displayTexts.size(); ++t)
                out += (t > 0 ? " " : "") + quoted(p.displayTexts[t]);
            out += "]";
        }
        out += "\n";
        for (const auto& t : p.targets)
        {
            out += "      target " + quoted(t.uid) + (t.link >= 0 ? " link " + std::to_string(t.link) + " property " : " parameter ")
                   + std::to_string(t.parameter) + " [" + number(t.from) + ".." + number(t.to) + "] -> ["
                   + number(t.low) + ".." + number(t.high) + "]\n";
        }
        if (!p.masterIds.empty())
        {
            out += "      masters";
            for (const auto m : p.masters)
                out += " " + quoted(def.getParameterId(m)) + "(" + std::to_string(m) + ")";
            out += "\n";
        }
        for (const auto& r : p.relations)
            out += "      relation -> " + quoted(def.getParameterId(r.target)) + "(" + std::to_string(r.target)
                   + ") action " + std::to_string(r.action) + " delay " + std::to_string(r.delay)
                   + (r.onEndEdit ? " on end of edit" : "") + "\n";
        if (!p.reapplied.empty())
        {
            out += "      re-applies";
            for (const auto j : p.reapplied)
                out += " " + std::to_string(j);
            out += "\n";
        }
    }
}

void printTempo(std::string& out, const Znt::ZntProject& project)
{
    const auto& table = project.tempoDivisions;
    const auto& all = table.getAllDivisions();
    const auto& selected = table.getSelectedDivisions();
    out += "[tempo]\n  rows: " + std::to_string(all.size()) + "\n  selected: " + std::to_string(selected.size())
           + "\n";
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const auto& d = all[i];
        bool isSelected = false;
        for (const auto& s : selected.getDivisions())
            isSelected = isSelected || s.value == d.value;
        out += "  " + std::to_string(i) + ": " + (isSelected ? "* " : "  ") + quoted(table.getLabel(d.value))
               + " value " + number(d.value) + " beats " + number(d.inverse) + "\n";
    }
    out += "  at 120 bpm, selected list:\n";
    for (float x : {0.0f, 0.5f, 1.0f})
        out += "    x=" + number(x) + ": " + quoted(selected.getDivisionName(project, x)) + " rate "
               + number(selected.getSyncedRate(project, 120.0f, x)) + " Hz, time "
               + number(selected.getSyncedTime(project, 1.0f / 120.0f, x)) + " s\n";
}

/** A data folder holding "data.zntz" (and no description of its own) stands for that container. */
std::string contentPath(const std::string& argument)
{
    std::error_code ec;
    if (fs::is_directory(argument, ec) && !fs::exists(fs::path(argument) / "pluginDescription.json", ec)
        && fs::is_regular_file(fs::path(argument) / "data.zntz", ec))
        return (fs::path(argument) / "data.zntz").string();
    return argument;
}

int run(const std::string& argument)
{
    CountingAlerts alerts;
    Tolvane::Platform::ScopedAlertBackend scoped(alerts);
    const std::string path = contentPath(argument);

    std::string out;
    const Znt::ZintraPluginDescription description(path);
    printDescription(out, description);

    const Znt::EngineParameters hostParameters(path);
    printHostParameters(out, hostParameters);

    Znt::ZntProject project;
    project.flipTempoSyncTimes = description.getBool("flipTempoSyncTimes", false);
    project.flipTempoSyncDelays = description.getBool("flipTempoSyncDelays", false);
    std::unique_ptr<Znt::FileSystem> fileSystem(Znt::FileSystem::openPath(path));
    if (fileSystem == nullptr && !path.empty() && path.back() != '/')
        fileSystem.reset(Znt::FileSystem::openPath(path + "/"));
    if (fileSystem != nullptr)
    {
        const std::string text = fileSystem->readWholeFile(std::string(Znt::ProjectParametersDefinition::kFileName), true);
        if (!text.empty())
            project.parametersDefinition.init(text);
    }
    printDefinition(out, project.parametersDefinition);
    project.tempoDivisions.loadFrom(fileSystem.get());
    printTempo(out, project);

    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    {
        std::fprintf(stderr, "zntdesc: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return alerts.count > 0 ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& a : arguments)
        if (a == "-h" || a == "--help")
        {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-')
    {
        std::fputs("zntdesc: expected one content path (see --help)\n", stderr);
        return 2;
    }
    try
    {
        return run(arguments[0]);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zntdesc: %s\n", e.what());
        return 1;
    }
}
