#pragma once

#include "kernel/IAbstractDataSource.h"
#include "kernel/Serializable.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;
class ZntProject;

/** One content pack of the project: the main data container, a further ".zntz" file, an extra
    expansion folder or the user's own content folder. It owns the pack's file system, reads
    the pack's "contentDescription.json" and "panelVersions.json", lists the pack's presets,
    multisamples and samples (paths relative to their folder, ascending byte order), and writes
    user presets into the pack.

    Main thread only: a rescan replaces the file system object, so nothing else may use it
    meanwhile. */
class ZntExpansion
{
public:
    /** The pack's description ("contentDescription.json"); playable is decided from
        "panelVersions.json". */
    class ContentDescription : public Tolvane::Serializable
    {
    public:
        /** Answers whether the engine knows a module type id with at least this panel version. */
        using PanelVersionCheck = bool (*)(const std::string& moduleTypeId, std::int64_t version);

        std::string expansionId;     ///< "expansionID", else the vstid
        std::string name = "Factory";///< "name"
        std::string vendor;          ///< "vendor"
        std::string vstid;           ///< "vstid"
        bool playable = true;        ///< every module the pack's presets need is known
        bool hidden = false;         ///< "hidden", a JSON boolean only

        [[nodiscard]] bool isPlayable() const noexcept { return playable; }

        using Serializable::getState;
        using Serializable::setState;
        /** Writes "name", "vendor", "vstid", "expansionID" (strings) and "hidden" (boolean). */
        void getState(picojson::value& out) override;
        /** With a "panelVersions" object: decides playable only. Otherwise reads the keys of the
            description, each of the wrong kind counting as missing; playable stays. */
        bool setState(const picojson::value& value) override;

        /** The module registry's answer; unset (tests, tools) every module id is unknown. */
        static void setPanelVersionCheck(PanelVersionCheck check) noexcept;
    };

    /** Base of the pack's list sources (user-interface list views). */
    class IProjectDataSource : public Tolvane::IAbstractDataSource
    {
    public:
        explicit IProjectDataSource(ZntExpansion* owner) noexcept : expansion(owner) {}
        /** The item's path (relative to its folder); throws std::out_of_range outside the list. */
        [[nodiscard]] virtual std::string getItemText(int index) const = 0;

    protected:
        ZntExpansion* expansion;
    };

    /** The pack's "samples/" list, scanned on first request. */
    class SamplesDataSource : public IProjectDataSource
    {
    public:
        using IProjectDataSource::IProjectDataSource;
        [[nodiscard]] int getItemCount() const override;
        [[nodiscard]] std::string getItemText(int index) const override;
        void announceCount(int count) { dataChanged(count); }
    };

    /** The pack's "multisamples/" list, scanned on first request. */
    class MultiSamplesDataSource : public IProjectDataSource
    {
    public:
        using IProjectDataSource::IProjectDataSource;
        [[nodiscard]] int getItemCount() const override;
        [[nodiscard]] std::string getItemText(int index) const override;
        void announceCount(int count) { dataChanged(count); }
    };

    /** Builds the pack on path (a folder, a ".zip" archive or a packed container). project may
        be null (a pack on its own). */
    ZntExpansion(ZntProject* project, const std::string& path);
    ~ZntExpansion();
    ZntExpansion(const ZntExpansion&) = delete;
    ZntExpansion& operator=(const ZntExpansion&) = delete;

    /** Opens the pack anew (the old file system is deleted) and rebuilds the chosen lists. */
    void rescan(bool presets, bool multisamples, bool samples);

    /** The lists; multisamples and samples are scanned on first request. */
    [[nodiscard]] const std::vector<std::string>& getPresets() const noexcept { return presets; }
    [[nodiscard]] const std::vector<std::string>& getMultisamples();
    [[nodiscard]] const std::vector<std::string>& getSamples();

    /** Writes text as "presets/<name>.zntp" and rescans the presets. The name is cleaned of the
        characters a file name may not hold (slashes included); a name that is empty once
        cleaned, or holds a ".." path component, is refused. With ask, an existing file needs the
        user's OK. A failure shows "Unable to write <path>!" and gives false. */
    bool savePreset(const std::string& name, const std::string& text, bool ask);

    /** The path itself when the pack holds it as a file, else "samples/" + path. */
    [[nodiscard]] std::string resolveSamplePath(const std::string& path);

    [[nodiscard]] ContentDescription& getDescription() noexcept { return description; }
    [[nodiscard]] const ContentDescription& getDescription() const noexcept { return description; }
    [[nodiscard]] const std::string& getExpansionId() const noexcept { return description.expansionId; }
    [[nodiscard]] const std::string& getPath() const noexcept { return path; }
    /** The pack's file system, or null when its path opens as none. */
    [[nodiscard]] FileSystem* getFileSystem() const noexcept { return fileSystem.get(); }
    [[nodiscard]] ZntProject* getProject() const noexcept { return project; }
    [[nodiscard]] SamplesDataSource& getSamplesDataSource() noexcept { return samplesSource; }
    [[nodiscard]] MultiSamplesDataSource& getMultiSamplesDataSource() noexcept { return multisamplesSource; }
    [[nodiscard]] bool areMultisamplesScanned() const noexcept { return multisamplesScanned; }
    [[nodiscard]] bool areSamplesScanned() const noexcept { return samplesScanned; }

    /** Removes every slash, backslash, colon, asterisk, question mark, double quote, less-than
        and greater-than sign (the characters a file name may not hold). */
    static void removeInvalidFileNameChars(std::string& name);

    static constexpr const char* kDescriptionFile = "contentDescription.json";
    static constexpr const char* kPanelVersionsFile = "panelVersions.json";
    /** Id and name of the user's own content pack. */
    static constexpr const char* kUserId = "HOME";
    static constexpr const char* kUserName = "User Content";

private:
    ContentDescription description;
    std::string path;
    ZntProject* project;
    std::unique_ptr<FileSystem> fileSystem;
    SamplesDataSource samplesSource{this};
    MultiSamplesDataSource multisamplesSource{this};
    std::vector<std::string> presets;
    std::vector<std::string> multisamples;
    bool multisamplesScanned = false;
    std::vector<std::string> samples;
    bool samplesScanned = false;
};
} // namespace Znt
