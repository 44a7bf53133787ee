#include "engine/content/PhysicalFileSystem.h"

#include "platform/base/AtomicFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace Znt
{
namespace fs = std::filesystem;

PhysicalFileSystem::PhysicalFileSystem(std::string path)
{
    const fs::path p(path);
    if (p.has_root_directory())
    {
        root = std::move(path);
        return;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    root = ec ? std::move(path) : absolute.string();
}

std::string PhysicalFileSystem::fullPath(const std::string& relative) const
{
    if (!isSafeRelativePath(relative))
        return {};
    return (fs::path(root) / relative).string();
}

FileSystem::Handle* PhysicalFileSystem::createHandle()
{
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return nullptr;
    return new PhysicalFileHandle(*this);
}

bool PhysicalFileSystem::removeFile(const std::string& path)
{
    const std::string full = path.empty() ? std::string() : fullPath(path);
    if (full.empty())
        return false;
    std::error_code ec;
    fs::remove(full, ec);
    return !ec;
}

bool PhysicalFileSystem::renameFile(const std::string& from, const std::string& to)
{
    const std::string fullFrom = from.empty() ? std::string() : fullPath(from);
    const std::string fullTo = to.empty() ? std::string() : fullPath(to);
    if (fullFrom.empty() || fullTo.empty())
        return false;
    std::string error;
    return Tolvane::renameOntoWriteTarget(fullFrom, fullTo, error);
}

bool PhysicalFileSystem::replaceWholeFile(const std::string& path, std::string_view data, std::string* error)
{
    const std::string full = path.empty() ? std::string() : fullPath(path);
    if (full.empty())
    {
        if (error != nullptr)
            *error = "cannot write \"" + path + "\": the path leaves the folder " + root;
        return false;
    }
    return Tolvane::writeFileAtomically(full, data, error);
}

bool PhysicalFileSystem::writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t flags,
                                             Handle* destination)
{
    if (path.empty() || fullPath(path).empty())
        return false;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
    {
        std::error_code ec;
        const fs::path folder = fs::path(root) / parent;
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec))
            return false;
    }
    if (destination != nullptr)
        return FileSystem::writeFileFromHandle(source, path, flags, destination);
    // Through the atomic-write helper: a failed copy leaves the old file whole.
    Tolvane::AtomicFileWriter writer(fullPath(path));
    source.seek(0, 0);
    char buffer[64 * 1024];
    for (;;)
    {
        const std::size_t got = source.read(buffer, 1, sizeof(buffer));
        if (got > 0 && !writer.write(buffer, got))
            return false;
        if (got < sizeof(buffer))
            break;
    }
    return writer.commit();
}

void PhysicalFileSystem::enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth)
{
    std::error_code ec;
    if (!isSafeRelativePath(folder) || !fs::is_directory(root, ec))
        return; // nothing outside the root is listed or created, nothing under a missing root
    std::vector<std::pair<unsigned long, unsigned long>> chain;
    walk(callback, folder, {}, 0, depth, chain);
}

void PhysicalFileSystem::walk(const EnumerateCallback& callback, const std::string& folder, const std::string& prefix,
                              int level, int depth, std::vector<std::pair<unsigned long, unsigned long>>& chain)
{
    std::string directory = root;
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    directory += folder.empty() ? std::string(".") : folder;
    if (!prefix.empty())
        directory += "/" + prefix;

    std::error_code ec;
    fs::create_directory(directory, ec); // one level: a missing folder below an existing one appears
    struct stat info{};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    // Links that lead back into a folder being walked end the descent.
    const std::pair<unsigned long, unsigned long> id{static_cast<unsigned long>(info.st_dev),
                                                     static_cast<unsigned long>(info.st_ino)};
    if (std::find(chain.begin(), chain.end(), id) != chain.end())
        return;
    chain.push_back(id);

    fs::directory_iterator it(directory, ec);
    const fs::directory_iterator end;
    while (!ec && it != end)
    {
        try
        {
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            const std::string relative = prefix.empty() ? name : prefix + "/" + name;
            std::error_code statusError;
            const fs::file_status status = fs::status(entry, statusError);
            if (fs::is_regular_file(status) && !isHidden(entry.string()))
                callback(relative);
            else if (fs::is_directory(status) && (depth < 0 || level < depth))
                walk(callback, folder, relative, level + 1, depth, chain);
        }
        catch (...)
        {
            // A failing entry (host or callback) is skipped; the walk goes on.
        }
        it.increment(ec);
    }
    chain.pop_back();
}

bool PhysicalFileSystem::isFile(const std::string& path)
{
    const std::string full = fullPath(path);
    if (full.empty())
        return false;
    std::error_code ec;
    return fs::is_regular_file(fs::status(full, ec));
}

bool PhysicalFileSystem::isHidden(const std::string& path)
{
    if (path.empty() || path.front() == '.')
        return true;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
        return false;
    constexpr fs::perms anyRead = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    return (status.permissions() & anyRead) == fs::perms::none;
}

bool PhysicalFileSystem::createDirectory(const std::string& path)
{
    const std::string full = fullPath(path);
    if (full.empty())
        return false;
    std::error_code ec;
    fs::create_directories(full, ec);
    return fs::is_directory(full, ec);
}

bool PhysicalFileHandle::open(const std::string& path, unsigned flags)
{
    close();
    const std::string full = fileSystem->fullPath(path);
    if (full.empty())
        return false;
    std::error_code ec;
    if (fs::is_directory(full, ec))
        return false; // stdio would "open" a folder and report nonsense sizes
    stream = std::fopen(full.c_str(), FileSystem::openModeString(flags).c_str());
    return stream != nullptr;
}

void PhysicalFileHandle::close()
{
    if (stream != nullptr)
    {
        std::fclose(stream);
        stream = nullptr;
    }
}

bool PhysicalFileHandle::seek(std::int32_t offset, int origin)
{
    if (stream == nullptr)
        return false;
    (void)::fseeko(stream, offset, origin);
    return true;
}

std::size_t PhysicalFileHandle::read(void* buffer, std::size_t elementSize, std::size_t count)
{
    if (stream == nullptr || elementSize == 0)
        return 0;
    return std::fread(buffer, elementSize, count, stream);
}

std::size_t PhysicalFileHandle::write(const void* buffer, std::size_t elementSize, std::size_t count)
{
    if (stream == nullptr || elementSize == 0)
        return 0;
    return std::fwrite(buffer, elementSize, count, stream);
}

std::int64_t PhysicalFileHandle::tell()
{
    if (stream == nullptr)
        return 0;
    return static_cast<std::int64_t>(::ftello(stream));
}

bool PhysicalFileHandle::isEof()
{
    return stream == nullptr || std::feof(stream) != 0;
}
} // namespace Znt
