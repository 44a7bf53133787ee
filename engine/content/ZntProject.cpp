#include "engine/content/ZntProject.h"

#include "engine/content/FileSystem.h"
#include "engine/content/SampleLoaderThread.h"
#include "engine/content/VuMetersUpdater.h"
#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "kernel/Json.h"
#include "kernel/PluginDescription.h"

#include <algorithm>

namespace Znt
{
namespace
{
constexpr unsigned projectNoteLevel = 0;
constexpr std::size_t prefixLength = 7; // "<ABCD>:"
constexpr std::size_t idLength = prefixLength - 3;

bool endsWithZntz(const std::string& name)
{
    constexpr std::string_view extension = ".zntz";
    return name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}
} // namespace

ZntProject::ZntProject(ProjectHost* projectHost) : parametersDefinition(this), host(projectHost) {}

ZntProject::~ZntProject()
{
    // Packs first: their file systems may be in use by nothing else once the project goes.
    expansions.clear();
    userExpansion.reset();
    presetListChanged.unsubscribeAll();
}

Tolvane::PluginDescription* ZntProject::getPluginDescription() const
{
    return host != nullptr ? host->getPluginDescription() : nullptr;
}

Tolvane::Configuration* ZntProject::getConfiguration() const
{
    return host != nullptr ? host->getConfiguration() : nullptr;
}

bool ZntProject::postToMainThread(std::function<void()> work) const
{
    return host != nullptr && host->postToMainThread(std::move(work));
}

std::string ZntProject::getUpdateServer() const
{
    const auto* configuration = getConfiguration();
    return configuration != nullptr ? configuration->getStringProperty("updateServer", kDefaultUpdateServer)
                                    : std::string(kDefaultUpdateServer);
}

picojson::value ZntProject::getOverrideSettings(const std::string& typeId) const
{
    if (const auto* description = getPluginDescription())
        if (const auto* member = Tolvane::Json::find(description->getValue("overrideSettings"), typeId))
            return *member;
    return picojson::value();
}

// Loading ----------------------------------------------------------------------------------------

void ZntProject::loadProject(const std::string& path)
{
    expansions.clear();
    projectPath = path;
    addExpansion(path, std::string());
    if (!loadUserExpansion())
    {
        Tolvane::showAlert("Error", userContentFolder + " is missing", projectNoteLevel, false);
        return;
    }
    const auto* description = getPluginDescription();
    const std::string vstId = description != nullptr ? description->getVstId() : std::string();
    if (vstId.empty())
        return;

    if (FileSystem* user = getUserFileSystem())
    {
        std::vector<std::string> names;
        user->enumerateFiles([&names](const std::string& name) { names.push_back(name); }, "", 0);
        // In byte order, not the folder's: of two packs with one id, the same one is kept everywhere.
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            if (endsWithZntz(name) && name != kMainContainerName)
                addExpansion(description->getDataPath() + "/" + name, vstId);

        const picojson::value& extra = description->getValue("extraExpansionFolders");
        if (extra.is<picojson::array>())
            for (const auto& folder : extra.get<picojson::array>())
                if (folder.is<std::string>())
                    addExpansion(projectPath + "/" + folder.get<std::string>(), vstId);
    }
    userExpansion->rescan(true, false, false);
    loadSettings();
}

bool ZntProject::loadUserExpansion()
{
    const auto* description = getPluginDescription();
    userContentFolder = description != nullptr ? description->getDataFolder() : std::string();
    userExpansion.reset();
    // The pack reads userContentFolder to know it is the user's own.
    userExpansion = std::make_unique<ZntExpansion>(this, userContentFolder);
    return userExpansion->getFileSystem() != nullptr;
}

ZntExpansion* ZntProject::addExpansion(const std::string& path, const std::string& requiredVstId)
{
    auto expansion = std::make_unique<ZntExpansion>(this, path);
    if (!requiredVstId.empty()
        && (expansion->getFileSystem() == nullptr || expansion->getDescription().vstid != requiredVstId))
        return nullptr;
    if (!requiredVstId.empty())
    {
        // A further pack's presets are found again by its id in a fixed "<ABCD>:" prefix: an id
        // of another length, one the user's folder or an earlier pack holds, would load another
        // pack's file in its place.
        const std::string& id = expansion->getExpansionId();
        std::string problem;
        if (id.size() != idLength)
            problem = "its id \"" + id + "\" is not " + std::to_string(idLength) + " characters long";
        else if (id == ZntExpansion::kUserId)
            problem = "its id \"" + id + "\" names the user's own content";
        else if (const ZntExpansion* holder = findExpansion(id))
            problem = "its id \"" + id + "\" is taken by " + holder->getPath();
        if (!problem.empty())
        {
            Tolvane::showAlert("Zintra Engine", Tolvane::cutUtf8("The pack " + path + " is left out: " + problem + ".", 1024),
                               projectNoteLevel, false);
            return nullptr;
        }
    }
    expansions.push_back(std::move(expansion));
    return expansions.back().get();
}

void ZntProject::loadSettings()
{
    if (const auto* d = getPluginDescription())
    {
        controlRate = d->getControlRate();
        inverseControlRate = controlRate != 0 ? 1.0f / static_cast<float>(controlRate) : 1.0f;
        voiceManagerPolyphonyScaling = d->getInt("voiceManagerPolyphonyScaling", 4);
        maxPolyphony = d->getInt("maxPolyphony", 64);
        maxLinuxPolyphony = d->getInt("maxLinuxPolyphony", 16);
        flipTempoSyncTimes = d->getBool("flipTempoSyncTimes", false);
        savePresetsAsParameters = d->getBool("savePresetsAsParameters", false);
        flipTempoSyncDelays = d->getBool("flipTempoSyncDelays", false);
        reloadInitialTemplateWhenReceivingPreset = d->getBool("reloadInitialTemplateWhenReceivingPreset", false);
        ignoreSampleLoadsWhenLoadingTemplatePreset = d->getBool("ignoreSampleLoadsWhenLoadingTemplatePreset", false);
        silentDelayMsAfterPresetChanges = d->getInt("silentDelayMsAfterPresetChanges", 0);
        loadSamplesInBackground = d->getBool("loadSamplesInBackground", false);
        if (loadSamplesInBackground)
            Tolvane::Executionner<SampleLoaderThread>::instance()->start(
                SampleLoaderThread::clampQueueSize(d->getInt("backgroundSampleLoaderQueueSize", 1024)));
        instrumentOutputGain = d->getFloat("instrumentOutputGain", 1.0f);
        panCenterGainCompensation = d->getFloat("panCenterGainCompensation", 1.0f);
        linearPanCenterGainCompensation = d->getFloat("linearPanCenterGainCompensation", 1.0f);
        Tolvane::VuMetersUpdater::applyFramesPerSecond(d->getInt("vuMetersFps", 0));
    }
    FileSystem* main = expansions.empty() ? nullptr : expansions.front()->getFileSystem();
    tempoDivisions.loadFrom(main);
}

void ZntProject::loadParametersDefinition(ScriptGlobalsSink* globals)
{
    FileSystem* main = expansions.empty() ? nullptr : expansions.front()->getFileSystem();
    if (main == nullptr)
        return;
    const std::string text = main->readWholeFile(std::string(ParametersDefinition::kFileName), true);
    if (text.empty())
        Tolvane::showAlert("Zintra Engine", "Parameters definition not found", projectNoteLevel, false);
    else
        parametersDefinition.init(text);
    if (globals == nullptr)
        return;
    const auto count = static_cast<std::int32_t>(parametersDefinition.getParameters().size());
    for (std::int32_t i = 0; i < count; ++i)
        globals->defineGlobal(parametersDefinition.getParameterId(i), i);
}

// Look-ups ---------------------------------------------------------------------------------------

ZntExpansion* ZntProject::getExpansion(int index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= expansions.size())
        return nullptr;
    return expansions[static_cast<std::size_t>(index)].get();
}

ZntExpansion* ZntProject::getExpansionById(const std::string& id) const
{
    if (id == ZntExpansion::kUserId)
        return userExpansion.get();
    return findExpansion(id);
}

ZntExpansion* ZntProject::findExpansion(const std::string& id) const
{
    for (const auto& expansion : expansions)
        if (expansion->getExpansionId() == id)
            return expansion.get();
    return nullptr;
}

FileSystem* ZntProject::getUserFileSystem() const noexcept
{
    return userExpansion ? userExpansion->getFileSystem() : nullptr;
}

int ZntProject::getNumUserInstruments() const noexcept
{
    return userExpansion ? static_cast<int>(userExpansion->getPresets().size()) : 0;
}

std::string ZntProject::getUserInstrument(int index) const
{
    if (!userExpansion || index < 0 || static_cast<std::size_t>(index) >= userExpansion->getPresets().size())
        return {};
    return userExpansion->getPresets()[static_cast<std::size_t>(index)];
}

void ZntProject::reloadUserInstruments()
{
    if (userExpansion)
        userExpansion->rescan(true, false, false);
    notifyPresetListChanged();
}

// Path prefixes ----------------------------------------------------------------------------------

std::string ZntProject::getExpansionPathPrefix(const ZntExpansion* expansion) const
{
    const ZntExpansion* first = expansions.empty() ? nullptr : expansions.front().get();
    if (expansion == first || expansion == nullptr)
        return {};
    return "<" + expansion->getExpansionId() + ">:";
}

ZntExpansion* ZntProject::resolveExpansionPath(std::string& path) const
{
    if (path.empty())
        return nullptr;
    if (path[0] == '<')
    {
        const std::string id = path.substr(1, 4);
        path.erase(0, prefixLength);
        if (ZntExpansion* found = getExpansionById(id))
            return found;
    }
    return getExpansion(0);
}

ZntExpansion* ZntProject::resolveExpansionPathStrict(std::string& path) const
{
    if (path.empty())
        return nullptr;
    if (path[0] == '<')
    {
        const std::string id = path.substr(1, 4);
        path.erase(0, prefixLength);
        return findExpansion(id);
    }
    return getExpansion(0);
}
} // namespace Znt
