#pragma once

// A data folder built in a temporary folder: the main container data.zntz, further packs with
// the same and with another vstid, a text file and user presets, and the project host around it.

#include "engine/content/ZntProject.h"
#include "kernel/PluginDescription.h"
#include "tests/engine/content/ContentTestSupport.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace V3Test
{
/** A packed container holding the given files, unscrambled. */
inline void writeContainer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string bytes = containerHeader();
    for (const auto& [name, data] : files)
        bytes += containerEntry(name, data);
    writeFile(path, bytes);
}

inline std::string packDescription(const std::string& id, const std::string& vstid)
{
    return R"({"name":"Pack )" + id + R"(","vendor":"V","vstid":")" + vstid + R"(","expansionID":")" + id + "\"}";
}

/** The engine around a project: a description read from text, and a main-thread queue that
    is attached only when asked. */
struct ProjectTestHost : Znt::ProjectHost
{
    Tolvane::JsonPluginDescription description;
    bool attached = false;
    std::vector<std::function<void()>> posted;

    Tolvane::PluginDescription* getPluginDescription() override { return &description; }
    bool postToMainThread(std::function<void()> work) override
    {
        if (!attached)
            return false;
        posted.push_back(std::move(work));
        return true;
    }
    void runPosted()
    {
        auto work = std::exchange(posted, {});
        for (auto& w : work)
            w();
    }
};

/** The fixture data folder: data.zntz (id MAIN, vstid X, parameters and tempo table),
    extra.zntz (id EXTR, vstid X), other.zntz (vstid Y), notes.txt, DATA.zntz (id UPPR, vstid X),
    x.ZNTZ (vstid X) and two user presets. The description's data folder is the folder. */
struct DataFolder
{
    TempFolder folder;
    ProjectTestHost host;

    explicit DataFolder(const std::string& descriptionText = R"({"vstid":"X","vendorName":"Corvalune"})")
    {
        writeContainer(folder / "data.zntz", {{"contentDescription.json", packDescription("MAIN", "X")},
                                              {"parameters.json", R"([{"id":"a"},{"id":"b"}])"},
                                              {"presets/main.zntp", "{}"}});
        writeContainer(folder / "extra.zntz", {{"contentDescription.json", packDescription("EXTR", "X")}});
        writeContainer(folder / "other.zntz", {{"contentDescription.json", packDescription("OTHR", "Y")}});
        writeContainer(folder / "DATA.zntz", {{"contentDescription.json", packDescription("UPPR", "X")}});
        writeContainer(folder / "x.ZNTZ", {{"contentDescription.json", packDescription("CAPS", "X")}});
        writeFile(folder / "notes.txt", "not a pack");
        writeFile(folder / "presets/u1.zntp", "{}");
        writeFile(folder / "presets/sub/u2.zntp", "{}");
        describe(descriptionText);
    }
    void describe(const std::string& text)
    {
        host.description.setState(text);
        host.description.setDataFolder(folder.str());
    }
    [[nodiscard]] std::string mainPath() const { return folder / "data.zntz"; }
};

/** Ids of the project's packs in list order. */
inline std::vector<std::string> packIds(const Znt::ZntProject& project)
{
    std::vector<std::string> ids;
    for (int i = 0; i < project.getNumExpansions(); ++i)
        ids.push_back(project.getExpansion(i)->getExpansionId());
    return ids;
}
} // namespace V3Test
