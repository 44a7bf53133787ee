#pragma once

#include "engine/content/ProjectParametersDefinition.h"
#include "engine/content/ProjectTempoSyncDivisionsManagers.h"
#include "engine/content/ZntExpansion.h"
#include "kernel/PicoEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tolvane
{
class Configuration;
class PluginDescription;
} // namespace Tolvane

namespace Znt
{
/** What the project reaches of the engine it belongs to: the plug-in description, the
    configuration and the main-thread queue. The engine implements it; tests use a small one. */
class ProjectHost
{
public:
    virtual ~ProjectHost() = default;
    /** The plug-in description, or null. */
    [[nodiscard]] virtual Tolvane::PluginDescription* getPluginDescription() = 0;
    /** The engine configuration ("config.json"), or null. */
    [[nodiscard]] virtual Tolvane::Configuration* getConfiguration() { return nullptr; }
    /** Runs work later on the main thread; false (nothing queued) when the project is not
        attached to a running engine. */
    virtual bool postToMainThread(std::function<void()> work) { return false; }
};

/** Where the parameter ids become script globals (the engine's script heap). */
class ScriptGlobalsSink
{
public:
    virtual ~ScriptGlobalsSink() = default;
    /** Defines (or overwrites) the global name with an integer value. */
    virtual void defineGlobal(const std::string& name, std::int64_t value) = 0;
};

/** The loaded content of one engine: the packs (main container first, further ".zntz" packs
    of the data folder whose vstid matches, the extra expansion folders), the user's own
    content pack kept apart, the project settings read from the plug-in description, the
    tempo-division table and the engine parameters' definition.

    Built and loaded on the main thread; a project is loaded once and replaced rather than
    reloaded. The audio thread reads the settings (public members) once they are loaded. */
class ZntProject : public picoevents::ScopedCallbacksHolder
{
public:
    using ParametersDefinition = ProjectParametersDefinition;

    /** host: the engine around the project (not owned; null: no description, so a load stops
        after the main pack and the user pack). Settings at their construction values. */
    explicit ZntProject(ProjectHost* host = nullptr);
    ZntProject(const ZntProject&) = delete;
    ZntProject& operator=(const ZntProject&) = delete;
    ~ZntProject() override;

    // Loading ---------------------------------------------------------------------------------
    /** Loads everything from the main content at path: main pack, user pack (an alert
        "<folder> is missing" ends the load when it does not open), further packs of the data
        folder and the extra folders when the description has a "vstid", then the settings. */
    void loadProject(const std::string& path);
    /** Builds the user pack on the description's data folder; false when it has no file system. */
    bool loadUserExpansion();
    /** Reads the settings and the tempo divisions. */
    void loadSettings();
    /** Reads "parameters.json" of the main pack into the definition (alert "Parameters
        definition not found" when missing or empty), then defines one global per parameter
        id holding its index. Nothing without a main pack file system. */
    void loadParametersDefinition(ScriptGlobalsSink* globals);
    /** Builds a pack; with a required vstid, a pack without file system or with another vstid
        is dropped (null), and so is one whose id is not 4 characters, is "HOME" or is an earlier
        pack's (an alert names it and why). Otherwise it is appended. */
    ZntExpansion* addExpansion(const std::string& path, const std::string& requiredVstId);

    // Engine ----------------------------------------------------------------------------------
    [[nodiscard]] ProjectHost* getHost() const noexcept { return host; }
    [[nodiscard]] Tolvane::PluginDescription* getPluginDescription() const;
    [[nodiscard]] Tolvane::Configuration* getConfiguration() const;
    /** The configuration's "updateServer", else kDefaultUpdateServer. */
    [[nodiscard]] std::string getUpdateServer() const;
    /** The description's "overrideSettings" member for a module type id, else null. */
    [[nodiscard]] picojson::value getOverrideSettings(const std::string& typeId) const;
    [[nodiscard]] const std::string& getProjectPath() const noexcept { return projectPath; }

    // Expansions ------------------------------------------------------------------------------
    [[nodiscard]] int getNumExpansions() const noexcept { return static_cast<int>(expansions.size()); }
    /** The pack at index, or null outside 0..count-1. */
    [[nodiscard]] ZntExpansion* getExpansion(int index) const noexcept;
    /** The user pack for "HOME", else the first pack of the list with that id, else null. */
    [[nodiscard]] ZntExpansion* getExpansionById(const std::string& id) const;
    /** The first pack of the list with that id, else null ("HOME" is not special). */
    [[nodiscard]] ZntExpansion* findExpansion(const std::string& id) const;

    // User content ----------------------------------------------------------------------------
    [[nodiscard]] ZntExpansion* getUserExpansion() const noexcept { return userExpansion.get(); }
    [[nodiscard]] FileSystem* getUserFileSystem() const noexcept;
    [[nodiscard]] const std::string& getUserContentFolder() const noexcept { return userContentFolder; }
    [[nodiscard]] int getNumUserInstruments() const noexcept;
    /** The user pack's preset at index; "" outside 0..count-1. */
    [[nodiscard]] std::string getUserInstrument(int index) const;
    /** Rescans the user pack's presets, then raises presetListChanged. */
    void reloadUserInstruments();
    /** Raises presetListChanged (the packs call it after saving a preset). */
    void notifyPresetListChanged() { presetListChanged(); }

    // Path prefixes ("<ABCD>:path") -----------------------------------------------------------------
    /** "" for the first pack (and for null), else "<" + id + ">:". */
    [[nodiscard]] std::string getExpansionPathPrefix(const ZntExpansion* expansion) const;
    /** The pack a content path names; a prefix is removed from path. An unknown id falls back
        to the first pack (prefix still removed). Null for an empty path or no packs. */
    ZntExpansion* resolveExpansionPath(std::string& path) const;
    /** As resolveExpansionPath, but an unknown id gives null and "HOME" is not special. */
    ZntExpansion* resolveExpansionPathStrict(std::string& path) const;

    /** Posts work to the engine's main-thread queue; false when not attached to an engine. */
    bool postToMainThread(std::function<void()> work) const;

    // Events and settings ---------------------------------------------------------------------
    /** Raised when a pack's preset list changed. Main thread. */
    picoevents::Event<> presetListChanged;

    /** Modules' control block size in frames, and its inverse (1 when the rate is 0). */
    std::int32_t controlRate = 128;
    float inverseControlRate = 1.0f / 128.0f;
    float instrumentOutputGain = 1.0f;            ///< "instrumentOutputGain", linear factor
    float panCenterGainCompensation = 1.0f;       ///< "panCenterGainCompensation", linear factor
    float linearPanCenterGainCompensation = 1.0f; ///< "linearPanCenterGainCompensation", linear factor
    std::int64_t maxPolyphony = 0;                ///< "maxPolyphony" (64 once loaded)
    std::int64_t maxLinuxPolyphony = 0;           ///< "maxLinuxPolyphony" (16 once loaded)
    std::int64_t voiceManagerPolyphonyScaling = 0;///< "voiceManagerPolyphonyScaling" (4 once loaded)
    /** "flipTempoSyncTimes": reverses the tempo-sync mapping for rates, times and labels. */
    bool flipTempoSyncTimes = false;
    /** "flipTempoSyncDelays": reverses it once more for times. */
    bool flipTempoSyncDelays = false;
    bool savePresetsAsParameters = false;                    ///< "savePresetsAsParameters"
    bool reloadInitialTemplateWhenReceivingPreset = false;   ///< "reloadInitialTemplateWhenReceivingPreset"
    bool ignoreSampleLoadsWhenLoadingTemplatePreset = false; ///< "ignoreSampleLoadsWhenLoadingTemplatePreset"
    std::int64_t silentDelayMsAfterPresetChanges = 0;        ///< "silentDelayMsAfterPresetChanges", ms
    bool loadSamplesInBackground = false;                    ///< "loadSamplesInBackground"

    /** The project's division table and labels. */
    ProjectTempoSyncDivisionsManagers tempoDivisions;
    /** The engine parameters' definition. */
    ParametersDefinition parametersDefinition;

    /** Base address of the content download server when the configuration names none. */
    static constexpr const char* kDefaultUpdateServer = "https://content.v3spera.invalid/";
    /** Name of the main container inside the data folder (not taken as a further pack). */
    static constexpr const char* kMainContainerName = "data.zntz";

private:
    ProjectHost* host;
    std::string projectPath;
    std::vector<std::unique_ptr<ZntExpansion>> expansions;
    std::unique_ptr<ZntExpansion> userExpansion;
    std::string userContentFolder;
};
} // namespace Znt
