#pragma once

#include "dsp/blocks/content/ReaderPathHandler.h"
#include "dsp/core/J5ExportFolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Olvex::J5M
{
class ContentCache;
}

namespace Znt
{
class IModuleHost;

/** An export folder on disk: a name is refused unless it stays inside the folder
    (Olvex::J5M::isSafeExportName); the folder and the name's subfolders are created on demand,
    and every file is written whole or not at all through Tolvane::writeFileAtomically. */
class FolderExport final : public Olvex::J5M::J5ExportFolder
{
public:
    explicit FolderExport(std::string folder) : folder(std::move(folder)) {}
    [[nodiscard]] std::string path() const override { return folder; }
    bool writeFile(std::string_view name, std::string_view bytes, std::string& error) override;

private:
    std::string folder;
};

/** What the owner of a DSP-library node offers it through getData: its content cache (key
    Olvex::J5M::ContentCache::parentKey), whose files the content reader delivers, and its export
    folder (Olvex::J5M::J5ExportFolder::key). Both are made on the first ask, on the main thread
    (a node asks while it is built, or when its user exports). */
class J5OwnerServices
{
public:
    /** contentReader: reads a content path whole (null: the owner has no content);
        exportFolder: the folder exports go to (empty: the owner offers none). */
    J5OwnerServices(Olvex::J5M::ReaderPathHandler::Reader contentReader, std::string exportFolder);
    ~J5OwnerServices();
    J5OwnerServices(J5OwnerServices&&) noexcept;
    J5OwnerServices& operator=(J5OwnerServices&&) noexcept;

    /** The services of an engine module: the content of the instrument that hosts it (its first
        pack, paths checked to stay inside it) and the user data folder's "recordings" folder. */
    [[nodiscard]] static J5OwnerServices forModule(IModuleHost* host);

    /** The answer to a node's getData for the two keys (null with size 0 for any other). */
    const void* answer(std::int32_t key, std::int64_t* outSize);

private:
    Olvex::J5M::ReaderPathHandler::Reader read;
    std::string exportPath;
    std::unique_ptr<Olvex::J5M::ContentCache> cache;
    std::unique_ptr<FolderExport> exports;
};
} // namespace Znt
