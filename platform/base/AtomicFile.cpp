#include "platform/base/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvane
{
namespace
{
std::atomic<long long> fullDiskLimit{-1};

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// New files get the mode an ordinary create would give; a replaced file keeps its own.
mode_t modeFor(const std::string& target)
{
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0644;
}

std::string describe(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}
} // namespace

AtomicWriteTarget resolveAtomicWriteTarget(const std::string& path)
{
    AtomicWriteTarget where;
    if (path.empty())
    {
        where.error = "cannot write an empty path";
        return where;
    }
    // Links are followed by hand rather than by realpath, so a link to a file not made yet
    // still leads to that file: the link stays a link.
    std::string current = path;
    for (int hops = 0; hops <= 40; ++hops)
    {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0)
        {
            // Nothing there (or not reachable): a new file, whose creation reports any fault.
            where.path = current;
            return where;
        }
        if (S_ISLNK(st.st_mode))
        {
            std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
            if (n < 0 || static_cast<std::size_t>(n) >= buffer.size())
            {
                where.error = describe("cannot write", path, n < 0 ? errno : ENAMETOOLONG);
                return where;
            }
            std::string next(buffer.data(), static_cast<std::size_t>(n));
            if (next.empty() || next[0] != '/')
            {
                const std::string folder = folderOf(current);
                next = (folder == "/" ? std::string() : folder) + "/" + next;
            }
            current = std::move(next);
            continue;
        }
        if (S_ISDIR(st.st_mode))
        {
            where.error = describe("cannot write", path, EISDIR);
            return where;
        }
        where.path = current;
        // Devices and pipes ("/dev/stdout", "/dev/null", a FIFO) are streams: nothing to replace.
        where.direct = !S_ISREG(st.st_mode);
        where.stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
        return where;
    }
    where.error = describe("cannot write", path, ELOOP);
    return where;
}

int createTemporaryBeside(const std::string& target, std::string& temporaryPath, std::string& error)
{
    const auto slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string pattern = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + name
                                + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
    {
        error = describe("cannot create a temporary file beside", target, errno);
        return -1;
    }
    temporaryPath.assign(buffer.data());
    (void)::fchmod(fd, modeFor(target));
    return fd;
}

namespace
{
/** Renames from over target and makes the rename durable; from stays where it was on failure. */
bool renameAndSync(const std::string& from, const std::string& target, std::string& error)
{
    if (std::rename(from.c_str(), target.c_str()) != 0)
    {
        error = describe("cannot write", target, errno);
        return false;
    }
    // A folder that cannot be synced is no write failure.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0)
    {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}
} // namespace

bool replaceWithTemporary(const std::string& temporaryPath, const std::string& target, std::string& error)
{
    if (renameAndSync(temporaryPath, target, error))
        return true;
    ::unlink(temporaryPath.c_str());
    return false;
}

bool renameOntoWriteTarget(const std::string& from, const std::string& to, std::string& error)
{
    const AtomicWriteTarget where = resolveAtomicWriteTarget(to);
    if (!where.error.empty())
    {
        error = where.error;
        return false;
    }
    if (where.direct)
    {
        error = "cannot replace " + to + ": it is a device, FIFO or socket";
        return false;
    }
    return renameAndSync(from, where.path, error);
}

void AtomicFileWriter::simulateFullDiskAfterForTests(long long limit) noexcept
{
    fullDiskLimit.store(limit);
}

namespace
{
std::string nameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/** A temporary file for name in folder, made with O_EXCL under a name nobody can guess. */
int createTemporaryIn(int folder, const std::string& name, mode_t mode, std::string& temporary)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string candidate = "." + name + ".tmp-";
        for (int i = 0; i < 6; ++i)
            candidate += letters[random() % (sizeof letters - 1)];
        const int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            (void)::fchmod(fd, mode);
            temporary = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath, StreamTargets streams) : target(std::move(targetPath))
{
    AtomicWriteTarget where = resolveAtomicWriteTarget(target);
    if (!where.error.empty())
    {
        failed = true;
        message = std::move(where.error);
        return;
    }
    target = std::move(where.path);
    struct stat st{};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (where.direct)
    {
        openInPlace(AT_FDCWD, target, exists ? st.st_mode : 0u, streams);
        return;
    }
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
    {
        const int e = errno;
        failed = true;
        message = describe("cannot create a temporary file beside", target, e);
        return;
    }
    folder.reset(dir);
    name = nameOf(target);
    startTemporary(exists ? static_cast<int>(st.st_mode & 07777) : 0644);
}

AtomicFileWriter::AtomicFileWriter(const PlaceBeneath& place, std::string shownPath, StreamTargets streams)
    : target(std::move(shownPath)), name(place.name)
{
    if (!place.folder.isOpen() || name.empty() || name.find('/') != std::string::npos)
    {
        fail("cannot write", name.empty() ? EISDIR : EINVAL);
        return;
    }
    struct stat st{};
    const bool exists = ::fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
    {
        // A link here was followed when the place was found: one now was swapped in since.
        fail("cannot write", S_ISDIR(st.st_mode) ? EISDIR : ELOOP);
        return;
    }
    if (exists && !S_ISREG(st.st_mode))
    {
        openInPlace(place.folder.get(), name, st.st_mode, streams);
        return;
    }
    folder.reset(place.folder.duplicate());
    if (!folder.isOpen())
    {
        fail("cannot write", errno);
        return;
    }
    startTemporary(exists ? static_cast<int>(st.st_mode & 07777) : 0644);
}

void AtomicFileWriter::openInPlace(int at, const std::string& entry, unsigned mode, StreamTargets streams)
{
    if (S_ISSOCK(mode) || (S_ISFIFO(mode) && streams == StreamTargets::refused))
    {
        failed = true;
        message = "cannot write " + target + ": it is " + (S_ISSOCK(mode) ? "a socket" : "a FIFO") + ", not a regular file";
        return;
    }
    // Without waiting: a FIFO that nobody reads fails here (ENXIO) rather than holding the
    // thread until a reader comes. Once open, writes block as a pipe's do.
    const int fd = ::openat(at, entry.c_str(),
                            O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (at == AT_FDCWD ? 0 : O_NOFOLLOW));
    if (fd < 0)
    {
        if (errno == ENXIO && S_ISFIFO(mode))
        {
            failed = true;
            message = "cannot write " + target + ": no process reads this FIFO";
            return;
        }
        fail("cannot write", errno);
        return;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    file = ::fdopen(fd, "wb");
    if (file == nullptr)
    {
        const int e = errno;
        ::close(fd);
        fail("cannot write", e);
    }
}

void AtomicFileWriter::startTemporary(int mode)
{
    const int fd = createTemporaryIn(folder.get(), name, static_cast<mode_t>(mode), temporary);
    if (fd < 0)
    {
        const int e = errno;
        failed = true;
        message = describe("cannot create a temporary file beside", target, e);
        return;
    }
    file = ::fdopen(fd, "wb");
    if (file == nullptr)
    {
        const int e = errno;
        ::close(fd);
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        temporary.clear();
        fail("cannot write", e);
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

bool AtomicFileWriter::fail(const char* what, int error)
{
    failed = true;
    message = std::string(what) + " " + target + ": " + std::strerror(error);
    return false;
}

bool AtomicFileWriter::write(const void* data, std::size_t size)
{
    if (failed || file == nullptr)
        return false;
    const long long limit = fullDiskLimit.load();
    if (limit >= 0 && static_cast<long long>(written + size) > limit)
        return fail("cannot write", ENOSPC);
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        return fail("cannot write", errno != 0 ? errno : EIO);
    written += size;
    return true;
}

bool AtomicFileWriter::writeAt(std::size_t offset, const void* data, std::size_t size)
{
    if (failed || file == nullptr)
        return false;
    if (offset + size > written)
        return fail("cannot write past the end of", EINVAL);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0
        || std::fwrite(data, 1, size, file) != size
        || std::fseek(file, 0, SEEK_END) != 0)
        return fail("cannot write", errno != 0 ? errno : EIO);
    return true;
}

bool AtomicFileWriter::commit()
{
    if (failed || file == nullptr)
    {
        discard();
        if (message.empty())
            message = "cannot write " + target;
        return false;
    }
    bool ok = std::fflush(file) == 0;
    int error = ok ? 0 : errno;
    if (ok && !temporary.empty() && ::fsync(::fileno(file)) != 0)
    {
        ok = false;
        error = errno;
    }
    if (std::fclose(file) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    file = nullptr;
    if (temporary.empty())
        return ok ? true : fail("cannot write", error != 0 ? error : EIO);
    if (!ok)
    {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        temporary.clear();
        return fail("cannot write", error != 0 ? error : EIO);
    }
    const std::string complete = std::move(temporary);
    temporary.clear();
    if (::renameat(folder.get(), complete.c_str(), folder.get(), name.c_str()) != 0)
    {
        const int e = errno;
        ::unlinkat(folder.get(), complete.c_str(), 0);
        return fail("cannot write", e);
    }
    (void)::fsync(folder.get()); // a folder that cannot be synced is no write failure
    return true;
}

void AtomicFileWriter::discard() noexcept
{
    if (file != nullptr)
    {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty())
    {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        temporary.clear();
    }
    failed = true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error, StreamTargets streams)
{
    AtomicFileWriter writer(path, streams);
    writer.write(bytes);
    if (writer.commit())
        return true;
    if (error != nullptr)
        *error = writer.error();
    return false;
}
} // namespace Tolvane
