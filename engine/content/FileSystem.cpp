#include "engine/content/FileSystem.h"

#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"
#include "kernel/Paths.h"
#include "kernel/Zlib.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <exception>

namespace Znt
{
namespace fs = std::filesystem;

namespace
{
// An empty folder name means the root, so it adds no leading slash.
std::string joinFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}
} // namespace

void FileSystem::normalizePath(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    auto last = std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; });
    path.erase(last, path.end());
}

std::string FileSystem::openModeString(unsigned flags)
{
    const bool create = (flags & OpenCreate) != 0;
    std::string mode = create ? "w" : "r";
    if ((create && (flags & OpenRead)) || (!create && (flags & OpenWrite)))
        mode += '+';
    if (flags & OpenBinary)
        mode += 'b';
    return mode;
}

bool FileSystem::isSafeRelativePath(std::string_view path) { return Tolvane::isSafeRelativePath(path); }

FileSystem::Handle* FileSystem::openHandle(const std::string& path, unsigned flags)
{
    Handle* handle = createHandle();
    if (handle == nullptr)
        return nullptr;
    if (!handle->open(path, flags))
    {
        delete handle;
        return nullptr;
    }
    return handle;
}

std::string FileSystem::readAll(Handle& handle, bool inflate)
{
    handle.seek(0, 2);
    const std::int64_t size = handle.tell();
    if (size <= 0)
        return {};
    std::string data;
    try
    {
        data.resize(static_cast<std::size_t>(size));
    }
    catch (const std::exception&) // bad_alloc or length_error for an absurd size
    {
        return {};
    }
    handle.seek(0, 0);
    (void)handle.read(data.data(), 1, data.size()); // a short read leaves zeros
    if (inflate && static_cast<unsigned char>(data[0]) == 0x78)
    {
        std::string inflated;
        if (Tolvane::zlibInflate(data.data(), data.size(), inflated))
            return inflated;
    }
    return data;
}

std::string FileSystem::readWholeFile(std::string path, bool inflate)
{
    normalizePath(path);
    std::unique_ptr<Handle> handle(openHandle(path, kOpenWholeFile));
    if (!handle)
        return {};
    return readAll(*handle, inflate);
}

std::string FileSystem::readWholeFile(const std::string& folder, const std::string& name, bool inflate)
{
    return readWholeFile(joinFolder(folder, name), inflate);
}

bool FileSystem::readWholeFileBytes(const std::string& folder, const std::string& name,
                                    std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::string path = joinFolder(folder, name);
    normalizePath(path);
    std::unique_ptr<Handle> handle(openHandle(path, kOpenWholeFile));
    if (!handle)
        return false;
    handle->seek(0, 2);
    const std::int64_t size = handle->tell();
    if (size > 0)
    {
        try
        {
            bytes.resize(static_cast<std::size_t>(size));
        }
        catch (const std::exception&) // bad_alloc or length_error for an absurd size
        {
            return false;
        }
        handle->seek(0, 0);
        bytes.resize(handle->read(bytes.data(), 1, bytes.size()));
    }
    return true;
}

bool FileSystem::writeWholeFile(const std::string& path, std::string_view data, bool create)
{
    std::unique_ptr<Handle> handle(openHandle(path, create ? kOpenCreateWrite : kOpenUpdate));
    if (!handle)
        return false;
    return handle->write(data.data(), 1, data.size()) >= data.size();
}

std::string FileSystem::load(const std::string& path)
{
    return readWholeFile(path, true);
}

bool FileSystem::save(const std::string& path, const std::string& text, std::string* error)
{
    return replaceWholeFile(path, text, error);
}

bool FileSystem::replaceWholeFile(const std::string& path, std::string_view data, std::string* error)
{
    // Containers and archives have no atomic rename of their own: a temporary entry beside the
    // file, renamed over it once complete.
    const std::string temporary = path + ".tmp";
    if (path.empty() || !writeWholeFile(temporary, data, true) || !renameFile(temporary, path))
    {
        if (!path.empty())
            removeFile(temporary);
        if (error != nullptr)
            *error = "cannot write " + path + " in " + getPath();
        return false;
    }
    return true;
}

bool FileSystem::writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t /*flags*/,
                                     Handle* destination)
{
    std::unique_ptr<Handle> created;
    if (destination == nullptr)
    {
        created.reset(createHandle());
        destination = created.get();
    }
    if (destination == nullptr || !destination->open(path, kOpenCopyDestination))
        return false;
    source.seek(0, 0);
    char buffer[1024];
    for (;;)
    {
        const std::size_t got = source.read(buffer, 1, sizeof(buffer));
        if (got > 0 && destination->write(buffer, 1, got) != got)
        {
            destination->close();
            return false;
        }
        if (got < sizeof(buffer))
            break;
    }
    destination->close();
    return true;
}

bool FileSystem::copyFrom(FileSystem& source, const std::string& sourcePath, const std::string& destinationPath,
                          std::uint8_t flags)
{
    std::unique_ptr<Handle> handle(source.openHandle(sourcePath, kOpenWholeFile));
    if (!handle)
        return false;
    return writeFileFromHandle(*handle, destinationPath, flags, nullptr);
}

void FileSystem::copyAllFilesFrom(FileSystem& source, const CopyFilter& filter)
{
    std::vector<std::string> paths;
    source.enumerateFiles([&paths](const std::string& path) { paths.push_back(path); }, "", -1);
    for (const std::string& path : paths)
    {
        std::uint8_t flags = 0;
        if (!filter(path, flags))
            continue;
        if (!source.isFile(path))
        {
            createDirectory(path);
            continue;
        }
        std::unique_ptr<Handle> handle(source.openHandle(path, kOpenCopySource));
        if (handle)
            writeFileFromHandle(*handle, path, flags, nullptr);
    }
}

int FileSystem::countFiles(const PathFilter& filter, const std::string& folder, int depth)
{
    int count = 0;
    enumerateFiles(
        [&](const std::string& path) {
            if (filter(path))
                ++count;
        },
        folder, depth);
    return count;
}

std::vector<std::string> FileSystem::collectFilesOfType(const std::string& extension, const std::string& folder,
                                                        int depth)
{
    const std::string wanted = "." + extension;
    const std::string base(trimFolder(folder));
    std::vector<std::string> found;
    enumerateFiles(
        [&](const std::string& path) {
            if (fs::path(path).extension().string() == wanted && readsAsItself(joinFolder(base, path)))
                found.push_back(path);
        },
        folder, depth);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<std::string> FileSystem::scriptEnumerate(const std::string& filter)
{
    const bool all = filter == "*";
    const std::string wanted = "." + filter;
    std::vector<std::string> found;
    enumerateFiles(
        [&](const std::string& path) {
            if (all || fs::path(path).extension().string() == wanted)
            {
                std::string kept = path;
                std::replace(kept.begin(), kept.end(), '\\', '/');
                found.push_back(std::move(kept));
            }
        },
        "", -1);
    return found;
}

FileSystem* FileSystem::openPath(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return nullptr;
    if (fs::is_directory(status))
        return new PhysicalFileSystem(path);
    if (!fs::is_regular_file(status))
        return nullptr;
    if (fs::path(path).extension().string() == ".zip")
        return new ZipFileSystem(path, false);
    return new VirtualFileSystem(path);
}

int FileSystem::countComponents(const std::string& name)
{
    const fs::path p(name);
    return static_cast<int>(std::distance(p.begin(), p.end()));
}

std::string_view FileSystem::trimFolder(const std::string& folder)
{
    std::string_view f(folder);
    if (!f.empty() && f.back() == '/')
        f.remove_suffix(1);
    return f;
}

bool FileSystem::matchFolder(const std::string& name, std::string_view folder, int depth, std::string& relative)
{
    const std::size_t f = folder.size();
    if (name.size() <= f || name.compare(0, f, folder) != 0)
        return false;
    // Only names inside the folder: "abc/x" does not lie in the folder "ab".
    if (f > 0 && name[f] != '/')
        return false;
    relative = f == 0 ? name : name.substr(f + 1);
    if (relative.empty())
        return false;
    return depth < 0 || countComponents(relative) - 1 <= depth;
}
} // namespace Znt
