#include "tools/common/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <sys/stat.h>

namespace ZntTools
{
namespace
{
template <typename Bytes>
bool readInto(const std::string& path, Bytes& out, std::string& error, std::size_t maxBytes)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
    {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode))
    {
        error = "\"" + path + "\" is a folder, not a file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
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
