#include "platform/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace Tolvane
{
namespace
{
void setWhy(std::string* why, std::string text)
{
    if (why != nullptr)
        *why = std::move(text);
}

std::string notRegular(unsigned mode)
{
    return std::string("is ") + fileKindName(mode) + ", not a regular file";
}

/** open(2) flags of a stdio mode; -1 for a mode stdio would not take. */
int openFlags(const char* mode) noexcept
{
    if (mode == nullptr)
        return -1;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0])
    {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
    }
}
} // namespace

const char* fileKindName(unsigned mode) noexcept
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "a special file";
}

namespace
{
/** The one opener: at folder (AT_FDCWD for a path), following a link or refusing one. */
std::FILE* openRegular(int folder, const std::string& name, const char* mode, bool followLink, std::string* why)
{
    const int flags = openFlags(mode);
    if (flags < 0 || name.find('\0') != std::string::npos)
    {
        setWhy(why, "cannot be opened in that mode");
        errno = EINVAL;
        return nullptr;
    }
    // Looked at first, so a device is never opened at all (opening one may act on it).
    struct stat before{};
    if (::fstatat(folder, name.c_str(), &before, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(before.st_mode))
    {
        setWhy(why, S_ISLNK(before.st_mode) ? std::string("is a link, not a regular file") : notRegular(before.st_mode));
        errno = S_ISDIR(before.st_mode) ? EISDIR : S_ISLNK(before.st_mode) ? ELOOP : EINVAL;
        return nullptr;
    }
    // Without blocking, in case the name became a FIFO meanwhile; the descriptor then decides.
    const int fd = ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW), 0666);
    if (fd < 0)
    {
        setWhy(why, errno == ELOOP && !followLink ? std::string("is a link, not a regular file") : std::string(std::strerror(errno)));
        return nullptr;
    }
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        const int error = errno;
        setWhy(why, S_ISREG(opened.st_mode) ? std::string(std::strerror(error)) : notRegular(opened.st_mode));
        ::close(fd);
        errno = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr)
    {
        setWhy(why, std::strerror(errno));
        ::close(fd);
    }
    return stream;
}
} // namespace

std::FILE* openRegularFile(const std::string& path, const char* mode, std::string* why)
{
    return openRegular(AT_FDCWD, path, mode, true, why);
}

std::FILE* openRegularFileAt(int folder, const std::string& name, const char* mode, std::string* why)
{
    if (name.find('/') != std::string::npos)
    {
        setWhy(why, "is not a name in one folder");
        errno = EINVAL;
        return nullptr;
    }
    return openRegular(folder, name, mode, false, why);
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string* why)
{
    out.clear();
    std::FILE* file = openRegularFile(path, "rb", why);
    if (file == nullptr)
        return false;
    std::string bytes;
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > maxBytes - bytes.size())
        {
            setWhy(why, "is larger than " + std::to_string(maxBytes) + " bytes");
            ok = false;
            break;
        }
        try
        {
            bytes.append(buffer, n);
        }
        catch (const std::exception&) // out of memory
        {
            setWhy(why, "cannot be held in memory");
            ok = false;
            break;
        }
        if (n < sizeof buffer)
        {
            if (std::ferror(file) != 0)
            {
                setWhy(why, "cannot be read");
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    if (ok)
        out.swap(bytes);
    return ok;
}
} // namespace Tolvane
