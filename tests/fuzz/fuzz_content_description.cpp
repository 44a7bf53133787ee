// Reads arbitrary text as each of a content pack's description files and uses what was read the
// way the engine does: every plug-in description answer, the host parameter list, the project's
// parameter definition carrying values to its targets and back (display texts, texts to
// values, defaults, steps, edits and relations), the tempo-sync table's selected list, and the
// modulation-matrix configuration's choices in a slot of an instrument. Every value handed on
// must be a number; nothing may crash or hang.

#include "engine/content/ProjectParametersDefinition.h"
#include "engine/content/ZintraParametersDescription.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modulators/ZntModulationMatrixSlot.h"
#include "engine/modules/PluginEvents.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/PluginDescription.h"
#include "kernel/PluginsRegistryHolder.h"
#include "platform/os/Alerts.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct SilentAlerts final : Tolvane::Platform::AlertBackend
{
    int show(const Tolvane::Platform::AlertRequest&) override { return 0; }
};

struct Rig
{
    Rig()
    {
        Tolvane::setMainThread();
        Tolvane::Platform::setAlertBackend(&alerts);
        Znt::registerAllModules();
        project.hub = &hub;
        project.settings.maxPolyphony = 4;
        Znt::setPluginUidClock([this] { return static_cast<std::time_t>(++clock); }, [](int) {});
        Znt::ZntModulationMatrixSlot::setConfigReader([this](Znt::IModuleHost*, std::string& out) {
            out = *config;
            return true;
        });
    }
    std::int64_t clock = 1700000000;
    SilentAlerts alerts;
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    const std::string* config = nullptr;
};

void mustBeNumber(float v)
{
    if (!std::isfinite(v))
        __builtin_trap();
}

/** Every answer the engine asks of a plug-in description. */
void readDescription(const std::string& text)
{
    const Tolvane::JsonPluginDescription d(text);
    (void)d.getCanDoList();
    (void)d.getVstId();
    (void)d.isSynth();
    (void)d.getName();
    (void)d.getProductName();
    (void)d.getVendorName();
    (void)d.getVendorVersion();
    (void)d.getPatchFormatVersion();
    for (int i = 0; i < d.getNumInputs() && i < 64; ++i)
        (void)d.getInputName(i);
    for (int i = 0; i < d.getNumOutputs() && i < 64; ++i)
        (void)d.getOutputName(i);
    (void)d.getNumPrograms();
    (void)d.hasMidiOut();
    (void)d.getPluginCategory();
    (void)d.getTailSize();
    (void)d.getInitialDelay();
    (void)d.getVuMeterRefreshMs();
    (void)d.getVuMeterPeakHoldMs();
    mustBeNumber(d.getVuMeterDbMin());
    mustBeNumber(d.getVuMeterDbMax());
    (void)d.getVuMeters();
    (void)d.getControlRate();
    (void)d.getNumDecimators();
    (void)d.getEditorWidth();
    (void)d.getEditorHeight();
    (void)d.getInitialPreset();
    (void)d.getPitchBendRangeUp();
    (void)d.getPitchBendRangeDown();
    mustBeNumber(d.getInputLevelScaling());
    mustBeNumber(d.getOutputLevelScaling());
    (void)d.getInt("maxPolyphony", 64);
    (void)d.getBool("flipTempoSyncTimes", false);
    mustBeNumber(d.getFloat("instrumentOutputGain", 1.0f));
    (void)d.getDataFolder();
}

/** The host parameter list. */
void readHostParameters(const std::string& text)
{
    picojson::value parsed;
    if (!Tolvane::JsonText::parse(text, parsed).empty())
        return;
    Tolvane::ZintraParametersDescription parameters;
    parameters.readParameters(parsed);
    for (int i = 0; i < parameters.getNumParameters() && i < 4096; ++i)
    {
        (void)parameters.getParameterName(i);
        (void)parameters.canBeAutomated(i);
        for (int kind = 0; kind < 5; ++kind)
            (void)parameters.hasFlag(i, kind);
        if (const auto* e = parameters.getEntry(i))
            mustBeNumber(e->stepFloat);
    }
}

/** The project's parameter definition, with values carried through it. */
void readDefinition(const std::string& text)
{
    Znt::ZntProject project;
    Znt::ProjectParametersDefinition& def = project.parametersDefinition;
    def.init(text);
    const int count = std::min<int>(def.getNumParameters(), 512);
    std::vector<float> values(static_cast<std::size_t>(std::max(count, 1)), 0.0f);
    for (int g = 0; g < def.getNumParameterGroups() && g < 64; ++g)
        (void)def.getParameterGroupName(g);
    for (int i = 0; i < count; ++i)
    {
        (void)def.getParameterId(i);
        (void)def.getParameterName(nullptr, i);
        (void)def.getParameterNumSteps(nullptr, i);
        (void)def.isInRandomGroup(i, "*");
        (void)def.getParameterDefault(nullptr, i);
        for (float v : {0.0f, 0.5f, 1.0f})
        {
            def.beginParameterEdit(nullptr, i);
            (void)def.setParameterValue(nullptr, values, i, v);
            def.endParameterEdit(nullptr, i);
            const std::string shown = def.getParameterDisplay(nullptr, values, i, v);
            mustBeNumber(def.textToParameterValue(nullptr, i, shown));
            mustBeNumber(def.readParameterValue(nullptr, values, i));
        }
        (void)def.getParameterDisplay(nullptr, values, i, -1.0f);
    }
    def.updateAllParameterValues(nullptr, values);
}

/** The tempo-sync table, read as the project loads it, at a few positions of its selected list. */
void readTempoDivisions(const std::string& text)
{
    Znt::ZntProject project;
    if (!project.tempoDivisions.setState(text))
        return;
    const auto& selected = project.tempoDivisions.getSelectedDivisions();
    for (float x : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        (void)selected.getDivisionName(project, x);
        (void)selected.getSyncedRate(project, 120.0f, x);
        (void)selected.getSyncedTime(project, 1.0f / 120.0f, x);
    }
    const auto& all = project.tempoDivisions.getAllDivisions();
    for (std::size_t i = 0; i < all.size() && i < 4096; ++i)
        (void)project.tempoDivisions.getLabel(all[i].value);
}

/** The modulation-matrix configuration, read by a slot of an instrument. */
void readMatrixConfiguration(Rig& rig, const std::string& text)
{
    rig.config = &text;
    auto instrument = std::make_unique<Znt::ZntInstrument>(&rig.project, "Instrument");
    instrument->start();
    if (auto* slot = dynamic_cast<Znt::ZntModulationMatrixSlot*>(instrument->addUtility("@ModMatrixSlot", "slot")))
    {
        const int sources = std::min(slot->getNumSources(), 64), targets = std::min(slot->getNumTargets(), 64);
        for (int c = 0; c <= sources; ++c)
            (void)slot->getSourceText(c);
        for (int c = 0; c <= targets; ++c)
            (void)slot->getTargetText(c);
        for (float v : {0.0f, 0.3f, 1.0f})
        {
            (void)slot->parameterValueToText(Znt::ZntModulationMatrixSlot::kSource, v);
            (void)slot->parameterValueToText(Znt::ZntModulationMatrixSlot::kTarget, v);
            slot->setParameterValue(Znt::ZntModulationMatrixSlot::kSource, v);
            slot->setParameterValue(Znt::ZntModulationMatrixSlot::kTarget, v);
            slot->beginBlock();
            slot->updateLink();
        }
    }
    instrument->stop();
    rig.config = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Rig rig;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    readDescription(text);
    readHostParameters(text);
    readDefinition(text);
    readTempoDivisions(text);
    readMatrixConfiguration(rig, text);
    return 0;
}
