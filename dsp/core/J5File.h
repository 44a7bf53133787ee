#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Olvex::J5M
{
class ContentCache;

/** The library's file: every sample file, rendered region and WAV output is read or written
    through one, obtained from the replaceable file factory. Failures are results (false, a
    short count), never exceptions. One thread at a time; deleting the object closes the file. */
class J5File
{
public:
    virtual ~J5File() = default;

    /** Size in bytes when opened for reading (0 when opened for writing). */
    [[nodiscard]] virtual std::int64_t size() = 0;
    /** The current position as this object counts it. */
    [[nodiscard]] virtual std::int64_t position() = 0;
    /** Moves to an absolute offset. */
    virtual bool seek(std::int64_t offset) = 0;
    /** Reads up to count bytes; answers the bytes read (0 at the end). */
    virtual std::int64_t read(void* buffer, std::int64_t count) = 0;
    /** Answers whether all count bytes were written. */
    virtual bool write(const void* data, std::int64_t count) = 0;
    /** Closes the file before destruction; false when buffered bytes could not be written (a
        full disk shows here). Later calls answer true and do nothing. */
    virtual bool close() { return true; }
};

/** The default file on the C standard I/O layer, with 64-bit offsets (fseeko/ftello). */
class J5File_stdio final : public J5File
{
public:
    /** mode 0 opens a regular file (or a link to one) for reading, and refuses anything else
        without blocking; 1 opens for writing ("wb"). See isOpen(). */
    J5File_stdio(const char* path, int mode) noexcept;
    ~J5File_stdio() override;

    J5File_stdio(const J5File_stdio&) = delete;
    J5File_stdio& operator=(const J5File_stdio&) = delete;

    [[nodiscard]] bool isOpen() const noexcept { return stream != nullptr; }
    std::int64_t size() override { return fileSize; }
    std::int64_t position() override { return filePosition; }
    /** The stored position changes even when the seek fails. */
    bool seek(std::int64_t offset) override;
    /** Reads at most size - position bytes. */
    std::int64_t read(void* buffer, std::int64_t count) override;
    bool write(const void* data, std::int64_t count) override;
    bool close() override;

private:
    std::int64_t filePosition = 0;
    std::int64_t fileSize = 0;
    std::FILE* stream = nullptr;
};

/** A read-only file over bytes in memory (not copied; they must outlive the file). Tests, the
    fuzz target and callers holding a file image already read use it. */
class J5MemoryFile final : public J5File
{
public:
    J5MemoryFile(const void* bytes, std::int64_t length) noexcept
        : data(static_cast<const std::uint8_t*>(bytes)), length(length > 0 && bytes ? length : 0)
    {
    }

    std::int64_t size() override { return length; }
    std::int64_t position() override { return filePosition; }
    bool seek(std::int64_t offset) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    bool write(const void*, std::int64_t) override { return false; }

private:
    const std::uint8_t* data;
    std::int64_t length;
    std::int64_t filePosition = 0;
};

/** Resolves content paths for a content cache. The default changes nothing. */
class J5PathHandler
{
public:
    virtual ~J5PathHandler() = default;

    /** May rewrite path in place within capacity bytes; the default does nothing and answers 0. */
    virtual int resolvePath(char* path, int capacity) = 0;
    /** Opens path for reading; the default goes through the file factory. Null when it fails. */
    virtual J5File* openFile(const char* path) = 0;
    /** The text of a named location ("%Session": the folder of the host's project), or null. */
    virtual const char* lookupVariable(const char* name) = 0;
};

class DefaultJ5PathHandler final : public J5PathHandler
{
public:
    int resolvePath(char*, int) override { return 0; }
    J5File* openFile(const char* path) override;
    const char* lookupVariable(const char*) override { return nullptr; }
};

using FileFactory = J5File* (*)(const char* path, int mode);
using PathHandlerFactory = J5PathHandler* (*)(ContentCache* cache);

/** Opens path through the installed factory: mode 0 reads, 1 writes. The caller owns the result
    and deletes it to close the file; null when opening failed. */
J5File* openFile(const char* path, int mode);
/** Installs another file factory; null restores the default. Installed before use. */
void setFileFactory(FileFactory factory) noexcept;
/** A new path handler from the installed factory; the caller (the content cache) owns it. */
J5PathHandler* createPathHandler(ContentCache* cache);
/** Installs another path-handler factory; null restores the default. */
void setPathHandlerFactory(PathHandlerFactory factory) noexcept;

/** Reads *size bytes (all from offset to the end when *size < 1) at offset (the current
    position when offset < 0, which needs a positive size). Answers the block, or null with *size
    set to 0 on any failure (seek, offset at or past the end, short read). */
std::unique_ptr<std::uint8_t[]> readWholeFile(J5File* file, std::int64_t* size, std::int64_t offset);

/** Makes path name a file that does not exist yet: a taken name.ext becomes name.1.ext, then
    name.2.ext up to name.999.ext (no extension: ".1" appended). path must have room for five
    more characters (capacity bytes in all). False when all 999 names are taken (the buffer then
    holds the ".999" name) or when the result would not fit. */
bool makeUniqueFileName(char* path, int capacity);
} // namespace Olvex::J5M
