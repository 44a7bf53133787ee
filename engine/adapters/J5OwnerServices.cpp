#include "engine/adapters/J5OwnerServices.h"

#include "dsp/blocks/content/ContentCache.h"
#include "engine/instrument/InstrumentServices.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/IModuleHost.h"
#include "platform/base/AtomicFile.h"
#include "platform/os/DataFolders.h"

#include <filesystem>

namespace Znt
{
bool FolderExport::writeFile(std::string_view name, std::string_view bytes, std::string& error)
{
    if (!Olvex::J5M::isSafeExportName(name))
    {
        error = "refused the file name '" + std::string(name) + "': it would leave " + folder;
        return false;
    }
    const std::filesystem::path target = std::filesystem::path(folder) / std::string(name);
    if (!Tolvane::Platform::createFolders(target.parent_path().string()))
    {
        error = "cannot create the folder " + target.parent_path().string();
        return false;
    }
    return Tolvane::writeFileAtomically(target.string(), bytes, &error, Tolvane::StreamTargets::refused);
}

J5OwnerServices::J5OwnerServices(Olvex::J5M::ReaderPathHandler::Reader contentReader, std::string exportFolder)
    : read(std::move(contentReader)), exportPath(std::move(exportFolder))
{
}

J5OwnerServices::~J5OwnerServices() = default;
J5OwnerServices::J5OwnerServices(J5OwnerServices&&) noexcept = default;
J5OwnerServices& J5OwnerServices::operator=(J5OwnerServices&&) noexcept = default;

J5OwnerServices J5OwnerServices::forModule(IModuleHost* host)
{
    auto reader = [host](const std::string& path, std::vector<std::uint8_t>& bytes) {
        ZntInstrument* instrument = host != nullptr ? host->asInstrument() : nullptr;
        std::string text;
        if (instrument == nullptr || !isContentRelativePathSafe(path) || !instrument->getServices().readContentFile("", path, text))
            return false;
        bytes.assign(text.begin(), text.end());
        return true;
    };
    return J5OwnerServices(reader, Tolvane::Platform::userDataFolder(false) + "recordings");
}

const void* J5OwnerServices::answer(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (key == Olvex::J5M::ContentCache::parentKey && read)
    {
        if (!cache)
        {
            cache = std::make_unique<Olvex::J5M::ContentCache>();
            cache->setPathHandler(std::make_unique<Olvex::J5M::ReaderPathHandler>(read));
        }
        result = cache.get();
    }
    else if (key == Olvex::J5M::J5ExportFolder::key && !exportPath.empty())
    {
        if (!exports)
            exports = std::make_unique<FolderExport>(exportPath);
        result = static_cast<Olvex::J5M::J5ExportFolder*>(exports.get());
    }
    if (outSize)
        *outSize = result ? 8 : 0;
    return result;
}
} // namespace Znt
