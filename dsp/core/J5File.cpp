#include "dsp/core/J5File.h"

#include "platform/base/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace Olvex::J5M
{
// J5File_stdio ----

J5File_stdio::J5File_stdio(const char* path, int mode) noexcept
{
    if (!path)
        return;
    // A file read is a regular file only (a FIFO would block, a device might never end); a write
    // may go to a device.
    try
    {
        stream = mode == 0 ? Tolvane::openRegularFile(path, "rb") : std::fopen(path, "wb");
    }
    catch (...) // no memory for the path text
    {
        stream = nullptr;
    }
    if (stream && mode == 0)
    {
        if (fseeko(stream, 0, SEEK_END) == 0)
        {
            const off_t end = ftello(stream);
            fileSize = end > 0 ? static_cast<std::int64_t>(end) : 0;
        }
        fseeko(stream, 0, SEEK_SET);
    }
}

J5File_stdio::~J5File_stdio()
{
    if (stream)
        std::fclose(stream);
}

bool J5File_stdio::seek(std::int64_t offset)
{
    filePosition = offset;
    return stream && offset >= 0 && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t J5File_stdio::read(void* buffer, std::int64_t count)
{
    count = std::min(count, fileSize - filePosition);
    if (!stream || !buffer || count <= 0)
        return 0;
    filePosition += count;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), stream));
}

bool J5File_stdio::write(const void* data, std::int64_t count)
{
    if (count <= 0)
        return count == 0;
    filePosition += count;
    return stream && data && std::fwrite(data, 1, static_cast<std::size_t>(count), stream) == static_cast<std::size_t>(count);
}

bool J5File_stdio::close()
{
    if (!stream)
        return true;
    const bool flushed = std::fclose(stream) == 0;
    stream = nullptr;
    return flushed;
}

// J5MemoryFile ----

bool J5MemoryFile::seek(std::int64_t offset)
{
    filePosition = offset;
    return offset >= 0 && offset <= length;
}

std::int64_t J5MemoryFile::read(void* buffer, std::int64_t count)
{
    if (filePosition < 0 || filePosition > length)
        return 0;
    count = std::min(count, length - filePosition);
    if (!buffer || count <= 0)
        return 0;
    std::memcpy(buffer, data + filePosition, static_cast<std::size_t>(count));
    filePosition += count;
    return count;
}

// Factories ----

namespace
{
J5File* openStdio(const char* path, int mode)
{
    auto* file = new (std::nothrow) J5File_stdio(path, mode);
    if (file && !file->isOpen())
    {
        delete file;
        return nullptr;
    }
    return file;
}

J5PathHandler* newDefaultPathHandler(ContentCache*)
{
    return new (std::nothrow) DefaultJ5PathHandler();
}

std::atomic<FileFactory> fileFactory{&openStdio};
std::atomic<PathHandlerFactory> pathHandlerFactory{&newDefaultPathHandler};
} // namespace

J5File* DefaultJ5PathHandler::openFile(const char* path)
{
    return Olvex::J5M::openFile(path, 0);
}

J5File* openFile(const char* path, int mode)
{
    return fileFactory.load(std::memory_order_acquire)(path, mode);
}

void setFileFactory(FileFactory factory) noexcept
{
    fileFactory.store(factory ? factory : &openStdio, std::memory_order_release);
}

J5PathHandler* createPathHandler(ContentCache* cache)
{
    return pathHandlerFactory.load(std::memory_order_acquire)(cache);
}

void setPathHandlerFactory(PathHandlerFactory factory) noexcept
{
    pathHandlerFactory.store(factory ? factory : &newDefaultPathHandler, std::memory_order_release);
}

// Whole files and unique names ----

std::unique_ptr<std::uint8_t[]> readWholeFile(J5File* file, std::int64_t* size, std::int64_t offset)
{
    std::int64_t dummy = 0;
    if (!size)
        size = &dummy;
    if (!file || (offset < 0 && *size < 1))
    {
        *size = 0;
        return nullptr;
    }
    if (offset >= 0 && file->position() != offset && !file->seek(offset))
    {
        *size = 0;
        return nullptr;
    }
    if (*size < 1)
    {
        if (offset >= file->size())
        {
            *size = 0;
            return nullptr;
        }
        *size = file->size() - offset;
    }
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(*size)]);
    if (!block || file->read(block.get(), *size) != *size)
    {
        *size = 0;
        return nullptr;
    }
    return block;
}

namespace
{
bool exists(const char* path)
{
    std::unique_ptr<J5File> file(openFile(path, 0));
    return file != nullptr;
}
} // namespace

bool makeUniqueFileName(char* path, int capacity)
{
    if (!path || capacity <= 0 || !exists(path))
        return true;
    const std::size_t length = std::strlen(path);
    // The last '.' of the file name after its first character. A dot in a folder name is not an
    // extension: numbering there would name a file in another folder.
    std::size_t nameStart = 0;
    for (std::size_t i = length; i > 0; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\')
        {
            nameStart = i;
            break;
        }
    std::size_t dot = length;
    for (std::size_t i = length; i > nameStart + 1; --i)
        if (path[i - 1] == '.')
        {
            dot = i - 1;
            break;
        }
    const std::string extension(path + dot, std::min<std::size_t>(length - dot, 63));
    const std::string stem(path, dot);
    for (int n = 1; n <= 999; ++n)
    {
        const std::string candidate = stem + "." + std::to_string(n) + extension;
        if (candidate.size() + 1 > static_cast<std::size_t>(capacity))
            return false;
        std::memcpy(path, candidate.c_str(), candidate.size() + 1);
        if (!exists(path))
            return true;
    }
    return false;
}
} // namespace Olvex::J5M
