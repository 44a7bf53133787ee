#include "platform/base/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : target(std::move(targetPath))
{
    AtomicWriteTarget where = resolveAtomicWriteTarget(target);
    if (!where.error.empty())
    {
        failed = true;
        message = std::move(where.error);
        return;
    }
    target = std::move(where.path);
    if (where.direct)
    {
        file = std::fopen(target.c_str(), "wb");
        if (file == nullptr)
            fail("cannot write", errno);
        return;
    }
    std::string why;
    const int fd = createTemporaryBeside(target, temporary, why);
    if (fd < 0)
    {
        failed = true;
        message = std::move(why);
        return;
    }
    file = ::fdopen(fd, "wb");
    if (file == nullptr)
    {
        const int e = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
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
        ::unlink(temporary.c_str());
        temporary.clear();
        return fail("cannot write", error != 0 ? error : EIO);
    }
    const std::string complete = std::move(temporary);
    temporary.clear();
    if (!replaceWithTemporary(complete, target, message))
    {
        failed = true;
        return false;
    }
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
        ::unlink(temporary.c_str());
        temporary.clear();
    }
    failed = true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error)
{
    AtomicFileWriter writer(path);
    writer.write(bytes);
    if (writer.commit())
        return true;
    if (error != nullptr)
        *error = writer.error();
    return false;
}
} // namespace Tolvane
