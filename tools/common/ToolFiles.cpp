#include "tools/common/ToolFiles.h"

#include "platform/base/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZntTools
{
namespace
{
/** Opens path for reading without waiting: a FIFO (which would hold the tool until a writer
    came) or a socket is refused; a device is read as a file is, up to the size limit. */
std::FILE* openInput(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    {
        error = S_ISDIR(st.st_mode) ? "\"" + path + "\" is a folder, not a file"
                                    : "\"" + path + "\" is " + Tolvane::fileKindName(st.st_mode) + ", not a file to read: give a file";
        ::close(fd);
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
    {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

template <typename Bytes>
bool readInto(const std::string& path, Bytes& out, std::string& error, std::size_t maxBytes)
{
    std::FILE* file = openInput(path, error);
    if (file == nullptr)
        return false;
    Bytes bytes;
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > maxBytes - bytes.size())
        {
            error = "\"" + path + "\" is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < sizeof buffer)
        {
            if (std::ferror(file) != 0)
            {
                error = "cannot read \"" + path + "\": " + std::strerror(errno != 0 ? errno : EIO);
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
} // namespace

bool readWholeFile(const std::string& path, std::string& out, std::string& error, std::size_t maxBytes)
{
    return readInto(path, out, error, maxBytes);
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error, std::size_t maxBytes)
{
    return readInto(path, out, error, maxBytes);
}

bool finishStandardOutput(std::string& error)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    std::cout.flush();
    if (flushed && !std::ferror(stdout) && std::cout.good())
        return true;
    error = std::string("cannot write to the standard output: ") + std::strerror(code != 0 ? code : EIO);
    return false;
}
} // namespace ZntTools
