#include "engine/content/ZintraPluginDescription.h"

#include "engine/content/FileSystem.h"
#include "kernel/AlertBoxes.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace Znt
{
namespace
{
constexpr const char* alertTitle = "Zintra Engine";
constexpr unsigned noteLevel = 0;

void alert(const std::string& message)
{
    Tolvane::showAlert(alertTitle, message, noteLevel, false);
}
} // namespace

ZintraPluginDescription::ZintraPluginDescription(const std::string& path)
{
    load(path);
}

bool ZintraPluginDescription::load(const std::string& path)
{
    setJson(picojson::value(picojson::object{}));

    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
    {
        const auto absolute = std::filesystem::absolute(path, ec);
        alert("Folder " + (ec ? path : absolute.string()) + " is missing");
        return false;
    }

    std::unique_ptr<FileSystem> fileSystem(FileSystem::openPath(path));
    if (fileSystem == nullptr && path.back() != '/')
        fileSystem.reset(FileSystem::openPath(path + "/"));
    if (fileSystem == nullptr)
    {
        alert(path + ": empty or missing");
        return false;
    }

    const std::string text = fileSystem->readWholeFile(std::string(kFileName), true);
    if (text.empty())
    {
        alert(std::string(kFileName) + ": empty or missing");
        return false;
    }
    const bool parsed = setStateWithHook(text, [](picojson::value& value) {
        if (!value.is<picojson::object>())
            alert(std::string(kFileName) + ": not a JSON object");
    });

    const std::string overrideName = std::string(kFileName) + kOverrideSuffix;
    const std::string overrideText = fileSystem->readWholeFile(overrideName, true);
    if (!overrideText.empty())
    {
        ZintraPluginDescription overrides;
        overrides.fileBeingRead = overrideName;
        overrides.Serializable::setState(overrideText);
        picojson::value merged;
        getJson(merged);
        picojson::value members;
        overrides.getJson(members);
        for (auto& [key, value] : members.get<picojson::object>())
            merged.get<picojson::object>()[key] = value;
        setJson(merged);
    }
    return parsed;
}

void ZintraPluginDescription::jonParseError(const std::string& message)
{
    alert(fileBeingRead + ": " + message);
    JsonPluginDescription::jonParseError(message);
}
} // namespace Znt
