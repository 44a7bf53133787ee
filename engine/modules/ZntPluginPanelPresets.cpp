#include "engine/content/FileSystem.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/JsonWriter.h"

#include <algorithm>
#include <memory>

namespace Znt
{
namespace
{
constexpr std::string_view jsonExtension = ".json";

bool endsWith(std::string_view text, std::string_view suffix) noexcept
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/** Every preset name below folder, in the file system's order. */
void forEachPresetName(FileSystem& fileSystem, const std::string& folder,
                       const std::function<void(const std::string&)>& callback)
{
    fileSystem.enumerateFiles(
        [&callback](const std::string& path) {
            if (!endsWith(path, jsonExtension))
                return;
            std::string name = path.substr(0, path.size() - jsonExtension.size());
            std::replace(name.begin(), name.end(), '\\', '/');
            callback(name);
        },
        folder, -1);
}

/** Holds the host's reader count for a scope (nothing without a host). */
class ScopedReader
{
public:
    explicit ScopedReader(IModuleHost* host) noexcept : host(host)
    {
        if (host != nullptr)
            host->acquireReader();
    }
    ~ScopedReader()
    {
        if (host != nullptr)
            host->releaseReader();
    }
    ScopedReader(const ScopedReader&) = delete;
    ScopedReader& operator=(const ScopedReader&) = delete;

private:
    IModuleHost* host;
};
} // namespace

bool ZntPlugin::isSafePanelPresetPath(const std::string& path)
{
    return FileSystem::isSafeRelativePath(path);
}

std::string ZntPlugin::getPanelPresetFolder(const std::string& variant)
{
    std::string folder = "panelPresets/" + getTypeId();
    if (!variant.empty())
        folder += "/" + variant;
    return folder;
}

bool ZntPlugin::wantsPanelPresetNotifications() const
{
    const picojson::value* wanted =
        instrument != nullptr ? instrument->getDescriptionMember("wantsPanelPresetNotifications") : nullptr;
    return wanted != nullptr && wanted->is<bool>() && wanted->get<bool>();
}

std::string ZntPlugin::makePanelPresetHookText(const char* function, const std::string& uid)
{
    std::string text = function;
    text += "(";
    writeJsonString(uid, text);
    text += ");";
    return text;
}

std::vector<std::string> ZntPlugin::getPanelPresetsFromFilesystem(const std::string& variant, FileSystem* fileSystem)
{
    std::vector<std::string> names;
    if (fileSystem == nullptr || !isSafePanelPresetPath(variant))
        return names;
    forEachPresetName(*fileSystem, getPanelPresetFolder(variant), [&names](const std::string& name) { names.push_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

void ZntPlugin::enumeratePanelPresets(const std::function<void(const std::string&)>& callback)
{
    FileSystem* fileSystem = instrument != nullptr ? instrument->getMainContentFileSystem() : nullptr;
    const std::string variant = getPanelPresetVariant();
    if (fileSystem == nullptr || !callback || !isSafePanelPresetPath(variant))
        return;
    forEachPresetName(*fileSystem, getPanelPresetFolder(variant), callback);
}

bool ZntPlugin::setPanelPreset(const std::string& name, FileSystem* fileSystem)
{
    const std::string variant = getPanelPresetVariant();
    if (name.empty() || !isSafePanelPresetPath(name) || !isSafePanelPresetPath(variant))
        return false;

    const bool announce = wantsPanelPresetNotifications();
    PluginEvents* hub = getEventHub();
    if (announce && hub != nullptr)
        hub->runScript(makePanelPresetHookText("plugin.beforePanelPresetChanged", getUid()));

    // The listing removes only ".json", so a name keeps any dot of its own ("v1.2" is "v1.2.json").
    std::string path = getPanelPresetFolder(variant) + "/" + name;
    if (!endsWith(path, jsonExtension))
        path += jsonExtension;
    const std::string text = fileSystem != nullptr ? fileSystem->readWholeFile(path, true) : std::string();

    bool applied = false;
    {
        ScopedReader reader(instrument);
        applied = setPresetStateFromText(text);
        setPanelPresetVariant(variant);
    }

    if (announce && hub != nullptr)
        hub->runScript(makePanelPresetHookText("plugin.whenPanelPresetChanged", getUid()));
    onPresetApplied();
    return applied;
}

bool ZntPlugin::saveUserPanelPreset(const std::string& variant, FileSystem* fileSystem)
{
    const std::string name = getName();
    if (fileSystem == nullptr || name.empty() || !isSafePanelPresetPath(variant) || !isSafePanelPresetPath(name))
        return false;

    picojson::value state(picojson::object{});
    getPresetState(state, false);
    resetJsonIndentation();
    std::string text;
    serializeJson(state, text);

    const std::string folder = getPanelPresetFolder(variant);
    const std::string path = folder + "/" + name + std::string(jsonExtension);
    // A name with subfolders ("sub/Warm") is saved in them.
    const std::string parent = path.substr(0, path.rfind('/'));
    if (!fileSystem->createDirectory(parent))
        return false;

    // Written beside the old preset and renamed over it when complete, so a failed write never
    // leaves a truncated preset.
    return fileSystem->replaceWholeFile(path, text);
}
} // namespace Znt
