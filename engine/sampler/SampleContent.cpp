#include "engine/sampler/SampleContent.h"

#include "engine/content/FileSystem.h"

#include <fmt/format.h>

namespace Znt::SamplePaths
{
bool splitPackPrefix(std::string& path, std::string& id)
{
    id.clear();
    if (path.size() < 7 || path[0] != '<' || path[5] != '>' || path[6] != ':')
        return false;
    id = path.substr(1, 4);
    path.erase(0, 7);
    return true;
}

std::string refusal(std::string_view path)
{
    if (path.empty())
        return "empty sample path";
    if (!FileSystem::isSafeRelativePath(path))
        return fmt::format("sample path leaves its content pack: {}", path.find('\0') == std::string_view::npos ? path : "(NUL byte)");
    return {};
}

bool readFile(const SamplePack& pack, const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    if (error = refusal(path); !error.empty())
        return false;
    if (!pack.fileSystem)
    {
        error = fmt::format("no content pack for {}", path);
        return false;
    }
    std::unique_ptr<FileSystem::Handle> handle(pack.fileSystem->openHandle(path, FileSystem::kOpenWholeFile));
    if (!handle)
    {
        error = fmt::format("cannot open {}", path);
        return false;
    }
    handle->seek(0, 2);
    const std::int64_t size = handle->tell();
    if (size <= 0 || size > maxFileBytes)
    {
        error = size <= 0 ? fmt::format("{} is empty", path) : fmt::format("{} is too large", path);
        return false;
    }
    handle->rewind();
    bytes.resize(static_cast<std::size_t>(size));
    if (handle->read(bytes.data(), 1, bytes.size()) != bytes.size())
    {
        bytes.clear();
        error = fmt::format("cannot read {}", path);
        return false;
    }
    return true;
}
} // namespace Znt::SamplePaths
