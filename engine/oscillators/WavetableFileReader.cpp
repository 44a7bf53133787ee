#include "engine/oscillators/WavetableFileReader.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZntProject.h"
#include "engine/modules/IModuleHost.h"

#include <algorithm>

namespace Znt::Osc
{
namespace
{
std::shared_ptr<const WavetableContent>& processContent()
{
    static std::shared_ptr<const WavetableContent> content;
    return content;
}

/** "<ABCD>/rest": the seven-character pack prefix. */
bool hasPackPrefix(const std::string& path) noexcept
{
    return path.size() >= 7 && path[0] == '<' && path[5] == '>' && path[6] == '/';
}
} // namespace

WavetableFileReader::WavetableFileReader(std::shared_ptr<const WavetableContent> content, std::shared_ptr<FileSystem> instrumentPack)
    : content(std::move(content)), instrumentPack(std::move(instrumentPack))
{
}

void WavetableFileReader::setContent(std::shared_ptr<const WavetableContent> content)
{
    processContent() = std::move(content);
}

std::shared_ptr<const WavetableContent> WavetableFileReader::getContent()
{
    return processContent();
}

namespace
{
/** The pack's path opened anew, as a pack opens it (with a trailing slash when the path alone
    gives nothing). */
std::shared_ptr<FileSystem> openPackPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    std::shared_ptr<FileSystem> fileSystem(FileSystem::openPath(path));
    if (!fileSystem && path.back() != '/')
        fileSystem.reset(FileSystem::openPath(path + "/"));
    return fileSystem;
}
} // namespace

std::shared_ptr<const WavetableContent> WavetableFileReader::contentOfProject(const ZntProject& project)
{
    auto content = std::make_shared<WavetableContent>();
    for (int i = 0; i < project.getNumExpansions(); ++i)
        if (const ZntExpansion* pack = project.getExpansion(i); pack != nullptr && pack->getFileSystem() != nullptr)
            if (auto fileSystem = openPackPath(pack->getPath()))
                content->packs.push_back({pack->getExpansionId(), std::move(fileSystem)});
    if (const ZntExpansion* user = project.getUserExpansion(); user != nullptr && user->getFileSystem() != nullptr)
        if (auto fileSystem = openPackPath(user->getPath()))
            content->packs.push_back({ZntExpansion::kUserId, std::move(fileSystem)});
    content->instrumentPack = [packs = content->packs](IModuleHost* host) -> std::shared_ptr<FileSystem> {
        const std::string id = host != nullptr ? host->getCurrentContentPackId() : std::string();
        if (id.empty())
            return packs.empty() ? nullptr : packs.front().fileSystem;
        for (const WavetableContentPack& pack : packs)
            if (pack.id == id)
                return pack.fileSystem;
        return nullptr;
    };
    return content;
}

WavetableFileReader WavetableFileReader::forHost(IModuleHost* host)
{
    auto content = getContent();
    std::shared_ptr<FileSystem> pack;
    if (content && host != nullptr && content->instrumentPack)
        pack = content->instrumentPack(host);
    return WavetableFileReader(std::move(content), std::move(pack));
}

FileSystem* WavetableFileReader::mainPack() const
{
    if (!content || content->packs.empty())
        return nullptr;
    return content->packs.front().fileSystem.get();
}

FileSystem* WavetableFileReader::resolvePack(std::string& path) const
{
    if (!hasPackPrefix(path))
        return mainPack();
    const std::string id = path.substr(1, 4);
    path.erase(0, 7);
    if (!content)
        return nullptr;
    for (const auto& pack : content->packs)
        if (pack.id == id)
            return pack.fileSystem.get();
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> WavetableFileReader::readFile(FileSystem& fileSystem, const std::string& path)
{
    // Content paths never leave their pack, whatever file system is behind it.
    if (path.empty() || !FileSystem::isSafeRelativePath(path))
        return std::nullopt;
    std::unique_ptr<FileSystem::Handle> handle(fileSystem.openHandle(path, FileSystem::kOpenWholeFile));
    if (!handle)
        return std::nullopt;
    handle->seek(0, 2);
    const std::int64_t size = handle->tell();
    if (size <= 0 || size > maxFileBytes)
        return std::nullopt;
    handle->rewind();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (handle->read(bytes.data(), 1, bytes.size()) != bytes.size())
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> WavetableFileReader::read(const std::string& path, bool sampleFileRoute) const
{
    if (!sampleFileRoute)
    {
        FileSystem* pack = mainPack();
        return pack != nullptr ? readFile(*pack, path) : std::nullopt;
    }

    std::string copy = path;
    std::replace(copy.begin(), copy.end(), '\\', '/');
    FileSystem* pack = resolvePack(copy);
    if (!FileSystem::isSafeRelativePath(copy))
        return std::nullopt;
    if ((pack == nullptr || !pack->isFile(copy)) && instrumentPack)
        pack = instrumentPack.get();
    return pack != nullptr ? readFile(*pack, copy) : std::nullopt;
}

WavetableSlot::FileReader WavetableFileReader::asFileReader() const
{
    return [reader = *this](const std::string& path, bool sampleFileRoute) { return reader.read(path, sampleFileRoute); };
}

std::vector<std::string> WavetableFileReader::findSystemWavetables() const
{
    FileSystem* pack = mainPack();
    if (pack == nullptr)
        return {};
    std::vector<std::string> paths;
    pack->enumerateFiles(
        [&paths](const std::string& path) {
            std::string p = path;
            std::replace(p.begin(), p.end(), '\\', '/');
            const auto slash = p.find_last_of('/');
            const std::string_view name = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
            const auto dot = name.find_last_of('.');
            if (dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".znts")
                paths.push_back(std::move(p));
        },
        systemWavetablesFolder, -1);
    std::sort(paths.begin(), paths.end());
    return paths;
}
} // namespace Znt::Osc
