#pragma once

#include "kernel/JsonObject.h"
#include "kernel/Serializable.h"

#include <cstddef>
#include <map>
#include <string>

namespace Tolvane
{
class ConfigurationRegistry;

/** The JSON object of a folder's "config.json": persistent engine settings that outlive a host
    project. One shared instance per file path for the whole process (ConfigurationRegistry),
    so every plug-in instance on the same folder sees the same object. The file is read once,
    at creation, and written by save() and when the registry is torn down with the other
    process-wide singletons (IExecutionner::releaseAll), each time only when the held object
    differs from what the file was last read or written with. Pointers stay valid until then.

    The held value is always an object. Both bases have loadFromFile and saveToFile: call
    them qualified (JsonObject::... or Serializable::...); save() is the usual way to write.
    Main thread only. */
class Configuration : public JsonObject, public Serializable
{
public:
    /** The shared configuration of folder's "config.json" (folder, "/" unless it already ends
        with one, "config.json"; the path text is the key, so "a//b" and "a/b" differ). A
        missing file is created holding "{}". Null when the file system cannot check the file
        (for example a name that is too long); the caller shows the error. */
    [[nodiscard]] static Configuration* forFolder(const std::string& folder);

    /** Writes the held object to the file, unless it holds the same values as when the file was
        last read or written (a file that did not hold an object is always replaced). A file
        that cannot be opened is skipped silently;
        a write that fails part-way shows the alert "Unable to save configuration <path>!"
        (title "Zintra Engine", note level, no Cancel; message cut to 1023 bytes). */
    void save();

    /** Most bytes of member keys and string values held. Written as JSON (a byte escaped at worst
        as six), the file then stays far inside what the reader takes (JsonText::kMaxFileSize): a
        script filling the configuration would otherwise make the next start read it as
        unusable and lose every setting in it. */
    static constexpr std::size_t kMaxTextBytes = std::size_t{16} << 20;

    /** Member key := the string value, replacing any member of that key; false, changing
        nothing, when the held keys and string values would pass kMaxTextBytes. */
    bool setStringProperty(const std::string& key, const std::string& value);

    /** The member's string; the default when the key is missing or holds another kind. */
    [[nodiscard]] std::string getStringProperty(const std::string& key, const std::string& def) const;

    /** Full path of the file. */
    [[nodiscard]] const std::string& getPath() const noexcept { return path; }

    using Serializable::getState;
    using Serializable::setState;

    /** Copies the held object into out. */
    void getState(picojson::value& out) override;

    /** Replaces the held object by a copy of value; false (nothing changed) when value is not
        an object. */
    bool setState(const picojson::value& value) override;

private:
    friend class ConfigurationRegistry;

    /** Loads the file; an unreadable, malformed or non-object file gives an empty object, and
        the text of a file that could be read is first copied to path + ".invalid". */
    explicit Configuration(const std::string& path);

    /** Saves, then frees. Only the registry destroys configurations. */
    ~Configuration() override;

    std::string path;
    std::string savedText;           ///< the held object as the file was last read or written
    bool fileHoldsSavedText = false; ///< false until the file was read as an object or written
};

/** Process-wide owner of the configurations, one per exact path text (a singleton of the
    Executionner registry). Destroying it destroys every configuration in ascending path order,
    each saving itself first. No lock: main thread only. */
class ConfigurationRegistry
{
public:
    ConfigurationRegistry() = default;
    ~ConfigurationRegistry();
    ConfigurationRegistry(const ConfigurationRegistry&) = delete;
    ConfigurationRegistry& operator=(const ConfigurationRegistry&) = delete;

    /** The process-wide registry, created on first use. */
    [[nodiscard]] static ConfigurationRegistry& get();

    /** The configuration of path, or null. */
    [[nodiscard]] Configuration* find(const std::string& path) const;

    /** Number of configurations held. */
    [[nodiscard]] std::size_t size() const noexcept { return configurations.size(); }

private:
    friend class Configuration;

    /** Takes ownership; when path is already registered the existing entry stays and it is returned. */
    Configuration* add(const std::string& path, Configuration* configuration);

    std::map<std::string, Configuration*> configurations;
};
} // namespace Tolvane
