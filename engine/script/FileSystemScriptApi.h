#pragma once

#include "engine/script/ScriptBinding.h"

#include <duktape.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;
class ZntExpansion;

/** Registers the script class of Znt::FileSystem: "enumerate", "load", "save" and "copyFrom".
    Every implementation (folder, zip archive, packed container) shows this one prototype.
    Paths are relative to the file system's root; the file systems refuse any that would leave
    it (absolute, "..", NUL). */
void registerFileSystemScriptApi(duk_context* ctx);

/** Script "save": writes text as the whole file at path, atomically (FileSystem::save). A failure
    (full disk, read-only folder, a parent that is a file) throws, so the script sees an Error
    naming the file and the cause instead of a silent loss. */
void scriptSave(FileSystem* fileSystem, std::string path, std::string text);

/** A file's bytes crossing to a script as they are: "load" keeps them byte for byte, so what a
    script saves again is the file it read (other texts cross as well-formed UTF-8). */
struct ScriptFileBytes
{
    std::string bytes;
};
void scriptPush(duk_context* ctx, const ScriptFileBytes& value);

/** Script "load": the whole file at path as FileSystem::load reads it. */
ScriptFileBytes scriptLoad(FileSystem* fileSystem, std::string path);

/** Script "copyFrom": copies sourcePath of source into destinationPath of destination with the
    flag byte flags & 0xFF. A null source gives false. */
bool scriptCopyFrom(FileSystem* destination, FileSystem* source, std::string sourcePath,
                    std::string destinationPath, std::int32_t flags);

/** Folders and files the user picked in a file selector (process-wide, any thread): a script may
    open a file system at or below one of them beside the product's own folders. */
void noteChosenPaths(const std::vector<std::string>& paths);
/** True when path, made absolute and resolved as far as it exists (links and ".." followed),
    lies at or below one of roots or of the chosen paths, each resolved the same way. */
[[nodiscard]] bool pathWithinAllowed(const std::string& path, const std::vector<std::string>& roots);

/** File systems owned by scripts. Each is tied to its script objects: freeing it (destroy, clear
    or this object's destruction) first detaches it from every heap it was handed to, so a
    script object never reaches a freed file system. File systems owned by others (the
    project's, an expansion's) are never freed here. Main thread only. */
class ScriptFileSystems
{
public:
    ScriptFileSystems() = default;
    ~ScriptFileSystems();
    ScriptFileSystems(const ScriptFileSystems&) = delete;
    ScriptFileSystems& operator=(const ScriptFileSystems&) = delete;

    /** Opens path on disk as a file system (a folder, a ".zip" archive for reading or a packed
        container), first creating the folder (one level) when nothing is there, and takes it
        over. Null when it cannot be made or opened. */
    FileSystem* create(duk_context* ctx, const std::string& path);
    /** Takes over a file system and registers it in the heap (when not null) so its script
        object is detached when it is freed. Returns it. */
    FileSystem* adopt(duk_context* ctx, std::unique_ptr<FileSystem> fileSystem);
    /** Detaches and frees a file system made here; false, with nothing done, for one that is
        not (null included). */
    bool destroy(FileSystem* fileSystem);
    /** True when the file system was made here and is still alive. */
    [[nodiscard]] bool owns(const FileSystem* fileSystem) const noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return owned.size(); }
    /** Detaches and frees every file system. */
    void clear() noexcept;

    /** The one file-system object that stands for pack's file system from now until
        clearPackViews: it forwards every call to the file system the pack holds at that moment,
        so a rescan that replaces the pack's file system leaves it valid. destroy refuses it. */
    FileSystem* getPackView(ZntExpansion& pack);
    /** Detaches and frees every pack view (before the packs go). */
    void clearPackViews() noexcept;
    [[nodiscard]] std::size_t numPackViews() const noexcept { return views.size(); }

private:
    struct Owned
    {
        std::unique_ptr<FileSystem> fileSystem;
        ScriptBinding::DetachOnFree lifetime; // destroyed first: detaches before the free
    };
    std::vector<std::unique_ptr<Owned>> owned;
    std::vector<std::unique_ptr<FileSystem>> views;
};
} // namespace Znt
