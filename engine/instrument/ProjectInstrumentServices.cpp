#include "engine/instrument/ProjectInstrumentServices.h"

#include "engine/content/FileSystem.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/PluginDescription.h"
#include "kernel/PluginsRegistryHolder.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
// Parameter targets --------------------------------------------------------------------------------

Tolvane::InternalPlugin* InstrumentParameterTargets::findModule(const std::string& uid) noexcept
{
    return registry->findPlugin(uid);
}

const Tolvane::ModulationLinksModel* InstrumentParameterTargets::getModulationLinks(Tolvane::InternalPlugin* module) noexcept
{
    auto* modulator = dynamic_cast<ZntModulator*>(module);
    return modulator != nullptr ? &modulator->getLinksModel() : nullptr;
}

void InstrumentParameterTargets::setLinkProperty(Tolvane::InternalPlugin* module, std::int32_t link, LinkProperty property,
                                                 float value) noexcept
{
    auto* modulator = dynamic_cast<ZntModulator*>(module);
    if (modulator == nullptr)
        return;
    switch (property)
    {
    case LinkEnabled: modulator->enableLink(link, value > 0.5f); break;
    case LinkMin: modulator->setLinkMin(link, value); break;
    case LinkMax: modulator->setLinkMax(link, value); break;
    case LinkAmount: modulator->setLinkAmount(link, value); break;
    case LinkMode: modulator->setLinkMode(link, static_cast<int>(value)); break;
    case LinkCurve: modulator->setLinkCurve(link, static_cast<int>(value)); break;
    case LinkCurveAmount: modulator->setLinkCurveAmount(link, value); break;
    }
}

// Tempo divisions ----------------------------------------------------------------------------------

ProjectTempoDivisions::ProjectTempoDivisions(const ZntProject& owner)
    : project(&owner), list(owner.tempoDivisions.getSelectedDivisions())
{
}

std::unique_ptr<ITempoDivisions> ProjectTempoDivisions::clone() const
{
    return std::make_unique<ProjectTempoDivisions>(*this);
}

void ProjectTempoDivisions::getState(picojson::value& out) const
{
    out = picojson::value(picojson::array{});
    list.toJson(out);
}

bool ProjectTempoDivisions::setState(const picojson::value& array)
{
    if (!array.is<picojson::array>())
        return false;
    return list.fromJson(array);
}

float ProjectTempoDivisions::getFactor(float value) const
{
    const int index = list.getIndex(*project, value);
    return index < 0 ? 0.0f : list[static_cast<std::size_t>(index)].value;
}

float ProjectTempoDivisions::getSyncedTime(float value, float inverseTempo) const
{
    return list.getSyncedTime(*project, inverseTempo, value);
}

std::string ProjectTempoDivisions::getDivisionName(float value) const
{
    return list.getDivisionName(*project, value);
}

int ProjectTempoDivisions::findDivision(float key) const
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value == key)
            return static_cast<int>(i);
    return -1;
}

// Instrument project -------------------------------------------------------------------------------

InstrumentProject makeInstrumentProject(ZntProject& project, PluginEvents* hub, ITempoDivisions* tempoDivisions)
{
    InstrumentProject out;
    out.hub = hub;
    out.project = &project;
    // A project whose settings were never read (no vstid, no data folder) keeps the module
    // defaults: a polyphony of 0 would give voice managers no voices.
    if (project.maxPolyphony > 0)
        out.settings.maxPolyphony = static_cast<int>(std::min<std::int64_t>(project.maxPolyphony, 1024));
    if (project.voiceManagerPolyphonyScaling > 0)
        out.settings.voiceManagerPolyphonyScaling = static_cast<int>(std::min<std::int64_t>(project.voiceManagerPolyphonyScaling, 64));
    if (project.maxLinuxPolyphony > 0)
        out.maxLinuxPolyphony = out.settings.maxLinuxPolyphony = static_cast<int>(std::min<std::int64_t>(project.maxLinuxPolyphony, 1024));
    out.settings.panCenterGainCompensation = project.panCenterGainCompensation;
    out.settings.linearPanCenterGainCompensation = project.linearPanCenterGainCompensation;
    if (project.controlRate > 0)
        out.settings.blockSize = project.controlRate;
    if (const auto* description = project.getPluginDescription())
    {
        description->getJson(out.description);
        out.settings.midiNoteDisplayOffset = description->getMidiNoteDisplayOffset();
    }
    out.tempoDivisions = tempoDivisions;
    return out;
}

// Panel versions -----------------------------------------------------------------------------------

namespace
{
template <typename Kind>
const ZntPluginInfo* findInfo(const std::string& id)
{
    const auto* entry = ModuleRegistry<Kind>::instance()->find(id);
    return entry != nullptr ? entry->info : nullptr;
}

bool panelVersionCheck(const std::string& moduleTypeId, std::int64_t version)
{
    return isPanelVersionSupported(moduleTypeId, version);
}
} // namespace

bool isPanelVersionSupported(const std::string& moduleTypeId, std::int64_t version)
{
    const ZntPluginInfo* info = findInfo<ZntOsc>(moduleTypeId);
    if (info == nullptr)
        info = findInfo<ZntEffect>(moduleTypeId);
    if (info == nullptr)
        info = findInfo<ZntModulator>(moduleTypeId);
    if (info == nullptr)
        info = findInfo<ZntMidiPlayer>(moduleTypeId);
    if (info == nullptr)
        info = findInfo<ZntUtility>(moduleTypeId);
    return info != nullptr && info->panelVersion >= version;
}

void installPanelVersionCheck()
{
    ZntExpansion::ContentDescription::setPanelVersionCheck(&panelVersionCheck);
}

// Services -----------------------------------------------------------------------------------------

ProjectInstrumentServices::ProjectInstrumentServices(ZntProject& owner) : project(owner)
{
    resizeEngineValues();
}

void ProjectInstrumentServices::resizeEngineValues()
{
    values.resize(project.parametersDefinition.getParameters().size(), 0.0f);
}

float ProjectInstrumentServices::getEngineParameter(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)] : 0.0f;
}

void ProjectInstrumentServices::setEngineParameter(int index, float value)
{
    project.parametersDefinition.setParameterValue(targets.get(), values, index, value);
}

float ProjectInstrumentServices::getEngineParameterDefault(int index, PluginsRegistryHolder& registry)
{
    InstrumentParameterTargets lookUp(registry);
    return project.parametersDefinition.getParameterDefault(&lookUp, index);
}

void ProjectInstrumentServices::forgetParameterBindings()
{
    project.parametersDefinition.forgetModules();
}

void ProjectInstrumentServices::bindParameters(PluginsRegistryHolder& registry)
{
    targets = std::make_unique<InstrumentParameterTargets>(registry);
    project.parametersDefinition.attachToInstrument(targets.get());
}

void ProjectInstrumentServices::clearPendingParameterChanges()
{
    project.parametersDefinition.clearPendingRelations();
}

picojson::object ProjectInstrumentServices::getUnboundParameterValues()
{
    picojson::object unbound;
    if (!targets)
        return unbound;
    ProjectParametersDefinition& definition = project.parametersDefinition;
    const int count = std::min(getEngineParameterCount(), static_cast<int>(definition.getParameters().size()));
    for (int i = 0; i < count; ++i)
        if (std::string id = definition.getParameterId(i); !id.empty() && definition.drivesNothing(targets.get(), i))
            unbound[std::move(id)] = Tolvane::Json::number(getEngineParameter(i));
    return unbound;
}

void ProjectInstrumentServices::setUnboundParameterValues(const picojson::object& values)
{
    if (!targets)
        return;
    ProjectParametersDefinition& definition = project.parametersDefinition;
    const int count = std::min(getEngineParameterCount(), static_cast<int>(definition.getParameters().size()));
    // Walked by parameter, so a state with many members costs no more than the parameter list.
    for (int i = 0; i < count; ++i)
    {
        const auto found = values.find(definition.getParameterId(i));
        if (found == values.end() || !definition.drivesNothing(targets.get(), i))
            continue;
        double number = 0.0;
        if (found->second.is<std::int64_t>())
            number = static_cast<double>(found->second.get<std::int64_t>());
        else if (found->second.is<double>())
            number = found->second.get<double>();
        else
            continue;
        if (std::isfinite(number))
            setEngineParameter(i, static_cast<float>(std::clamp(number, 0.0, 1.0)));
    }
}

bool ProjectInstrumentServices::readContentFile(const std::string& expansionId, const std::string& relativePath, std::string& text)
{
    ZntExpansion* pack = expansionId.empty() ? project.getExpansion(0) : project.getExpansionById(expansionId);
    if (pack == nullptr || pack->getFileSystem() == nullptr || !FileSystem::isSafeRelativePath(relativePath))
        return false;
    std::unique_ptr<FileSystem::Handle> handle(pack->getFileSystem()->openHandle(relativePath, FileSystem::kOpenWholeFile));
    if (!handle)
        return false;
    text = FileSystem::readAll(*handle, true);
    return true;
}

bool ProjectInstrumentServices::importPresetFile(const std::string& fileName, const std::string& text)
{
    ZntExpansion* user = project.getUserExpansion();
    if (user == nullptr)
        return false;
    std::string name = fileName;
    constexpr std::string_view extension = ".zntp";
    if (name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        name.resize(name.size() - extension.size());
    return user->savePreset(name, text, false);
}

std::vector<std::string> ProjectInstrumentServices::getFirstExpansionPresets()
{
    ZntExpansion* first = project.getExpansion(0);
    return first != nullptr ? first->getPresets() : std::vector<std::string>{};
}

std::string ProjectInstrumentServices::getInitialPresetName()
{
    const auto* description = project.getPluginDescription();
    return description != nullptr ? description->getInitialPreset() : std::string();
}
} // namespace Znt
