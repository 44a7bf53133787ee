#include "engine/content/PhysicalFileSystem.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/FolderBeneath.h"
#include "platform/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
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

namespace
{
/** Splits at "/" as the system does (a backslash is part of a name), empty parts dropped. */
void pushComponents(const std::string& text, std::deque<std::string>& out, bool front)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (front)
        out.insert(out.begin(), parts.begin(), parts.end());
    else
        out.insert(out.end(), parts.begin(), parts.end());
}

/** True when folder/relative, every component resolved the way the system would (links
    followed, at most 40), ends inside folder. Past a missing component the rest is taken as
    written, and a ".." there (only a link's target can put one there) is refused. */
bool leadsInside(const std::string& folder, const std::string& relative)
{
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return true; // no root: nothing below it exists, so no link can lead anywhere
    const std::string base = resolved;
    std::string current = base;
    std::deque<std::string> pending;
    pushComponents(relative, pending, false);
    int links = 0;
    bool missing = false;
    while (!pending.empty())
    {
        const std::string part = pending.front();
        pending.pop_front();
        if (part == ".")
            continue;
        if (part == "..")
        {
            if (missing)
                return false;
            const std::size_t slash = current.rfind('/');
            current = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
            continue;
        }
        const std::string next = current == "/" ? "/" + part : current + "/" + part;
        struct stat info{};
        if (!missing && ::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        {
            if (++links > 40)
                return false;
            std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length <= 0)
                return false;
            target.resize(static_cast<std::size_t>(length));
            if (target.front() == '/')
                current = "/";
            pushComponents(target, pending, true);
            continue;
        }
        if (!missing && ::lstat(next.c_str(), &info) != 0)
            missing = true;
        current = next;
    }
    return current == base || base == "/" || current.compare(0, base.size() + 1, base + "/") == 0;
}
} // namespace

std::string PhysicalFileSystem::fullPath(const std::string& relative) const
{
    if (!isSafeRelativePath(relative) || !leadsInside(root, relative))
        return {};
    return (fs::path(root) / relative).string();
}

bool PhysicalFileSystem::place(const std::string& relative, Tolvane::LastLink last, bool makeFolders,
                               Tolvane::PlaceBeneath& out, std::string* why) const
{
    std::string reason;
    if (!isSafeRelativePath(relative))
        reason = "leads out of the folder";
    else if (Tolvane::resolveBeneath(root, relative, last, makeFolders, out, reason))
        return true;
    if (why != nullptr)
        *why = std::move(reason);
    return false;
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
    // The entry itself goes (a link, not what it names), but only where a walk through it stays
    // inside: a link that leads out is refused as every other access through it is.
    Tolvane::PlaceBeneath followed, entry;
    if (path.empty() || !place(path, Tolvane::LastLink::followed, false, followed)
        || !place(path, Tolvane::LastLink::kept, false, entry) || entry.name.empty())
        return false;
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    return errno == EISDIR && ::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) == 0;
}

bool PhysicalFileSystem::renameFile(const std::string& from, const std::string& to)
{
    Tolvane::PlaceBeneath followed, source, destination;
    if (from.empty() || to.empty() || !place(from, Tolvane::LastLink::followed, false, followed)
        || !place(from, Tolvane::LastLink::kept, false, source) || source.name.empty()
        || !place(to, Tolvane::LastLink::followed, false, destination) || destination.name.empty())
        return false;
    // Onto a link the file it names is replaced; a device, FIFO, socket or folder never is.
    struct stat info{};
    if (::fstatat(destination.folder.get(), destination.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISREG(info.st_mode))
        return false;
    if (::renameat(source.folder.get(), source.name.c_str(), destination.folder.get(), destination.name.c_str()) != 0)
        return false;
    (void)::fsync(destination.folder.get());
    return true;
}

bool PhysicalFileSystem::replaceWholeFile(const std::string& path, std::string_view data, std::string* error)
{
    Tolvane::PlaceBeneath target;
    std::string why;
    if (path.empty() || !place(path, Tolvane::LastLink::followed, false, target, &why))
    {
        if (error != nullptr)
            *error = why == "leads out of the folder" || path.empty()
                         ? "cannot write \"" + path + "\": the path leaves the folder " + root
                         : "cannot write " + (fs::path(root) / path).string() + ": " + why;
        return false;
    }
    Tolvane::AtomicFileWriter writer(target, (fs::path(root) / path).string());
    writer.write(data);
    if (writer.commit())
        return true;
    if (error != nullptr)
        *error = writer.error();
    return false;
}

bool PhysicalFileSystem::writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t flags,
                                             Handle* destination)
{
    if (path.empty() || !isSafeRelativePath(path))
        return false;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !createDirectory(parent.string()))
        return false;
    Tolvane::PlaceBeneath target;
    if (!place(path, Tolvane::LastLink::followed, false, target))
        return false;
    if (destination != nullptr)
        return FileSystem::writeFileFromHandle(source, path, flags, destination);
    // Through the atomic-write helper: a failed copy leaves the old file whole.
    Tolvane::AtomicFileWriter writer(target, (fs::path(root) / path).string());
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
    if (fullPath(folder).empty() || !fs::is_directory(root, ec))
        return; // nothing outside the root is listed or created, nothing under a missing root
    Walk state;
    walk(callback, folder, {}, 0, depth, false, state);
}

void PhysicalFileSystem::walk(const EnumerateCallback& callback, const std::string& folder, const std::string& prefix,
                              int level, int depth, bool again, Walk& state)
{
    auto& chain = state.chain;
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
    const FolderId id{static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino)};
    if (std::find(chain.begin(), chain.end(), id) != chain.end())
        return;
    chain.push_back(id);
    again = !state.seen.insert(id).second || again;

    fs::directory_iterator it(directory, ec);
    const fs::directory_iterator end;
    while (!ec && it != end && !state.stopped)
    {
        if (again && ++state.repeated > maxRepeatedWalkEntries)
        {
            state.stopped = true;
            if (skipped)
                skipped(prefix.empty() ? std::string(".") : prefix,
                        "is where the listing stopped: links had it walk folders again for " +
                            std::to_string(maxRepeatedWalkEntries) + " entries");
            break;
        }
        try
        {
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            const std::string relative = prefix.empty() ? name : prefix + "/" + name;
            const std::string fromRoot = folder.empty() ? relative : std::string(trimFolder(folder)) + "/" + relative;
            std::error_code statusError;
            const fs::file_status status = fs::status(entry, statusError);
            const auto skip = [&](const std::string& why) {
                if (skipped)
                    skipped(relative, why);
            };
            if (fs::is_symlink(fs::symlink_status(entry, statusError)) && !leadsInside(root, fromRoot))
                skip("is a link that leads out of the folder");
            else if (!fs::exists(status))
                skip("is a link to nothing");
            else if (fs::is_regular_file(status))
            {
                if (!isHidden(entry.string()))
                    callback(relative);
                else
                    skip("grants read access to nobody");
            }
            else if (fs::is_directory(status))
            {
                if (depth < 0 || level < depth)
                    walk(callback, folder, relative, level + 1, depth, again, state);
            }
            else
            {
                struct stat node{};
                skip(std::string("is ") +
                     Tolvane::fileKindName(::stat(entry.c_str(), &node) == 0 ? node.st_mode : 0u) + ", not a regular file");
            }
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
    Tolvane::PlaceBeneath file;
    struct stat info{};
    return place(path, Tolvane::LastLink::followed, false, file) && !file.name.empty()
           && ::fstatat(file.folder.get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::int64_t PhysicalFileSystem::statedSize(const std::string& path)
{
    Tolvane::PlaceBeneath file;
    struct stat info{};
    if (!place(path, Tolvane::LastLink::followed, false, file) || file.name.empty()
        || ::fstatat(file.folder.get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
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
    if (!isSafeRelativePath(path))
        return false;
    std::error_code ec;
    fs::create_directories(root, ec); // the root itself is the caller's, made as named
    Tolvane::PlaceBeneath folder;
    if (!place(path, Tolvane::LastLink::followed, true, folder))
        return false;
    if (folder.name.empty())
        return true; // the root
    if (::mkdirat(folder.folder.get(), folder.name.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    struct stat info{};
    return ::fstatat(folder.folder.get(), folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool PhysicalFileHandle::open(const std::string& path, unsigned flags)
{
    close();
    // Opened from the folder down, one component at a time: the file that opens is the one the
    // walk judged, even when a link is swapped in meanwhile. Regular files only: a FIFO would
    // block the load until a writer came, a device might never end, and stdio would "open" a
    // folder and report nonsense sizes.
    Tolvane::PlaceBeneath file;
    if (!fileSystem->place(path, Tolvane::LastLink::followed, false, file) || file.name.empty())
        return false;
    stream = Tolvane::openRegularFileAt(file.folder.get(), file.name, FileSystem::openModeString(flags).c_str());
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
