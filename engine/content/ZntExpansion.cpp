#include "engine/content/ZntExpansion.h"

#include "engine/content/FileSystem.h"
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZntProject.h"
#include "kernel/AlertBoxes.h"
#include "kernel/Json.h"
#include "kernel/PluginDescription.h"
#include "platform/base/AtomicFile.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace Znt
{
namespace Json = Tolvane::Json;

namespace
{
std::atomic<ZntExpansion::ContentDescription::PanelVersionCheck> panelVersionCheck{nullptr};

constexpr unsigned expansionNoteLevel = 0;
constexpr unsigned cautionLevel = 1;

/** True when name, split at slashes and backslashes, has a ".." component or starts at a root. */
bool leavesFolder(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return true;
    std::size_t start = 0;
    while (start <= name.size())
    {
        const auto end = name.find_first_of("/\\", start);
        const auto part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

const std::string& itemAt(const std::vector<std::string>& list, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw std::out_of_range("data source index out of range");
    return list[static_cast<std::size_t>(index)];
}
} // namespace

// Content description ----------------------------------------------------------------------------

void ZntExpansion::ContentDescription::setPanelVersionCheck(PanelVersionCheck check) noexcept
{
    panelVersionCheck.store(check);
}

void ZntExpansion::ContentDescription::getState(picojson::value& out)
{
    picojson::object o;
    o["name"] = picojson::value(name);
    o["vendor"] = picojson::value(vendor);
    o["vstid"] = picojson::value(vstid);
    o["expansionID"] = picojson::value(expansionId);
    o["hidden"] = picojson::value(hidden);
    out = picojson::value(std::move(o));
}

bool ZntExpansion::ContentDescription::setState(const picojson::value& value)
{
    if (const auto* versions = Json::getAs<picojson::object>(value, "panelVersions"))
    {
        const auto check = panelVersionCheck.load();
        bool known = true;
        for (const auto& [moduleId, version] : *versions)
        {
            // A version that is not an integer cannot be met.
            if (!version.is<std::int64_t>() || check == nullptr || !check(moduleId, version.get<std::int64_t>()))
            {
                known = false;
                break;
            }
        }
        playable = known;
        return true;
    }
    name = Json::getString(value, "name", "Factory");
    vendor = Json::getString(value, "vendor", "");
    vstid = Json::getString(value, "vstid", "");
    expansionId = Json::getString(value, "expansionID", vstid);
    hidden = Json::getBool(value, "hidden", false);
    return true;
}

// Data sources -----------------------------------------------------------------------------------

int ZntExpansion::SamplesDataSource::getItemCount() const
{
    return static_cast<int>(expansion->getSamples().size());
}

std::string ZntExpansion::SamplesDataSource::getItemText(int index) const
{
    return itemAt(expansion->getSamples(), index);
}

int ZntExpansion::MultiSamplesDataSource::getItemCount() const
{
    return static_cast<int>(expansion->getMultisamples().size());
}

std::string ZntExpansion::MultiSamplesDataSource::getItemText(int index) const
{
    return itemAt(expansion->getMultisamples(), index);
}

// Pack -------------------------------------------------------------------------------------------

ZntExpansion::ZntExpansion(ZntProject* owner, const std::string& packPath) : path(packPath), project(owner)
{
    rescan(true, false, false);
    if (project != nullptr && !project->getUserContentFolder().empty() && path == project->getUserContentFolder())
    {
        // The user's own folder describes itself from the plug-in description, whatever it holds.
        if (const auto* plugin = project->getPluginDescription())
        {
            description.vendor = plugin->getVendorName();
            description.vstid = plugin->getVstId();
        }
        description.name = kUserName;
        description.expansionId = kUserId;
        return;
    }
    std::string text = fileSystem ? fileSystem->readWholeFile(std::string(kDescriptionFile), true) : std::string();
    if (text.empty())
        text = "{}";
    description.setState(text);
    if (fileSystem)
        if (const std::string versions = fileSystem->readWholeFile(std::string(kPanelVersionsFile), true); !versions.empty())
            description.setState(versions);
}

ZntExpansion::~ZntExpansion() = default;

void ZntExpansion::rescan(bool rescanPresets, bool rescanMultisamples, bool rescanSamples)
{
    if (rescanPresets)
        presets.clear();
    if (rescanMultisamples)
    {
        multisamples.clear();
        multisamplesScanned = true;
    }
    if (rescanSamples)
    {
        samples.clear();
        samplesScanned = true;
    }

    std::unique_ptr<FileSystem> reopened(FileSystem::openPath(path));
    if (!reopened && !path.empty() && path.back() != '/' && path.back() != '\\')
        reopened.reset(FileSystem::openPath(path + "/"));
    fileSystem = std::move(reopened);
    if (!fileSystem)
        return;

    if (rescanMultisamples)
        multisamples = fileSystem->collectFilesOfType("zntm", "multisamples", -1);
    if (rescanPresets)
        presets = fileSystem->collectFilesOfType("zntp", "presets", -1);
    if (rescanSamples)
        samples = fileSystem->collectFilesOfType("znts", "samples", -1);

    if (project != nullptr && (rescanSamples || rescanMultisamples))
    {
        // List views hear of the new counts on the main thread, after this scan has finished.
        const int sampleCount = static_cast<int>(samples.size());
        const int multisampleCount = static_cast<int>(multisamples.size());
        if (rescanSamples)
            project->postToMainThread([this, sampleCount] { samplesSource.announceCount(sampleCount); });
        if (rescanMultisamples)
            project->postToMainThread([this, multisampleCount] { multisamplesSource.announceCount(multisampleCount); });
    }
}

const std::vector<std::string>& ZntExpansion::getMultisamples()
{
    if (!multisamplesScanned)
        rescan(false, true, false);
    return multisamples;
}

const std::vector<std::string>& ZntExpansion::getSamples()
{
    if (!samplesScanned)
        rescan(false, false, true);
    return samples;
}

std::string ZntExpansion::resolveSamplePath(const std::string& samplePath)
{
    if (fileSystem && fileSystem->isFile(samplePath))
        return samplePath;
    return "samples/" + samplePath;
}

void ZntExpansion::removeInvalidFileNameChars(std::string& name)
{
    std::erase_if(name, [](char c) {
        return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>';
    });
}

bool ZntExpansion::savePreset(const std::string& name, const std::string& text, bool ask)
{
    // The name may come from the host's program name: it must stay a file inside "presets/".
    std::string cleaned = name;
    removeInvalidFileNameChars(cleaned);
    const bool refused = leavesFolder(name) || name.find('\0') != std::string::npos || cleaned.empty() || cleaned == "."
                         || cleaned == "..";
    const std::string presetPath = "presets/" + cleaned + ".zntp";

    if (!refused && ask && fileSystem && fileSystem->isFile(presetPath))
    {
        if (Tolvane::showAlert("Warning", presetPath + " already exists. Overwrite it ?", cautionLevel, true))
            return false;
    }

    bool written = false;
    if (!refused && fileSystem)
    {
        if (auto* folder = dynamic_cast<PhysicalFileSystem*>(fileSystem.get()))
        {
            // A folder pack is written through a temporary file, so a failed write keeps the old
            // preset; a FIFO or socket in its place is refused, never waited on.
            folder->createDirectory("presets");
            written = folder->replaceWholeFile(presetPath, text);
        }
        else
        {
            written = fileSystem->writeWholeFile(presetPath, text, true);
        }
    }
    if (!written)
    {
        char message[256];
        std::snprintf(message, sizeof message, "Unable to write %s!\n",
                      Tolvane::cutUtf8(refused ? "presets/" + name + ".zntp" : presetPath, 200).c_str());
        Tolvane::showAlert("Zintra Engine", message, expansionNoteLevel, false);
        return false;
    }
    rescan(true, false, false);
    if (project != nullptr)
        project->notifyPresetListChanged();
    return true;
}
} // namespace Znt
