#pragma once

#include "kernel/PluginDescription.h"

#include <string>

namespace Znt
{
/** The engine's plug-in description: "pluginDescription.json" at the root of the main content
    (a folder, a ".zip" archive or the packed container "data.zntz"), whose top-level members
    may be replaced whole by those of "pluginDescription.json.mac" beside it.

    Loaded once on the main thread when the product is built, then only read. Every failure
    shows an alert titled "Zintra Engine" and leaves an empty description, so every read
    answers its default. */
class ZintraPluginDescription : public Tolvane::JsonPluginDescription
{
public:
    /** Name of the description file at the root of the content. */
    static constexpr const char* kFileName = "pluginDescription.json";
    /** Suffix of the override file's name. */
    static constexpr const char* kOverrideSuffix = ".mac";

    /** An empty description. */
    ZintraPluginDescription() = default;
    /** Loads the description of the content at path (see load). */
    explicit ZintraPluginDescription(const std::string& path);

    /** Empties the description, then reads it from the content at path: alerts "Folder <abs>
        is missing" when nothing is there, "<path>: empty or missing" when it opens as no file
        system, "pluginDescription.json: empty or missing" when the file is missing or empty,
        and "pluginDescription.json: <parser message>" when it does not parse. An override
        file is merged member by member; one that does not parse adds nothing. True when the
        main file was read and parsed. */
    bool load(const std::string& path);

    /** Alerts the parser's message, naming the file being read. */
    void jonParseError(const std::string& message) override;

private:
    std::string fileBeingRead = kFileName;
};
} // namespace Znt
