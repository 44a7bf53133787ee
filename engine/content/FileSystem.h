#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Znt
{
/** One abstraction over every place content comes from: a folder on disk, the packed data
    container and a zip archive. Paths are relative to the file system's root, "/" between
    levels, and may never leave the root (absolute paths, ".." components and NUL bytes are
    refused by every implementation that could otherwise reach outside it).

    Nothing here throws for a missing or unreadable file: reads give an empty string or false,
    writes give false. No locks: a file system whose content is being changed must not be read
    from another thread at the same moment. */
class FileSystem
{
public:
    /** Open flags, a bit set passed to Handle::open. */
    enum OpenFlags : unsigned
    {
        OpenBinary = 1u, ///< binary mode
        OpenRead = 2u,   ///< with OpenCreate: the new file is also readable
        OpenWrite = 4u,  ///< without OpenCreate: the existing file is also writable
        OpenCreate = 8u, ///< create the file, or truncate it when it exists
        OpenWholeFileHint = 16u, ///< set by the whole-file readers; no implementation interprets it
    };

    /** Flags of the whole-file readers (mode "rb"). */
    static constexpr unsigned kOpenWholeFile = OpenBinary | OpenRead | OpenWholeFileHint; // 19
    /** Flags for reading a copy source (mode "rb"). */
    static constexpr unsigned kOpenCopySource = OpenBinary | OpenRead; // 3
    /** Flags for writing a copy destination (mode "w+b"). */
    static constexpr unsigned kOpenCopyDestination = OpenBinary | OpenRead | OpenCreate; // 11
    /** Flags for saving and creating writes (mode "wb"). */
    static constexpr unsigned kOpenCreateWrite = OpenBinary | OpenCreate; // 9
    /** Flags for updating writes (mode "r+b": existing file overwritten from its start). */
    static constexpr unsigned kOpenUpdate = OpenBinary | OpenWrite; // 5

    /** One open file. Created by its file system and owned (deleted) by the caller; it keeps a
        plain pointer to its file system, which must outlive it. Holds at most one open file:
        opening again first closes the previous one. */
    class Handle
    {
    public:
        virtual ~Handle() = default;

        /** Opens the file at a path relative to the file system (used unchanged, not normalised)
            with OpenFlags. True when it opened. */
        virtual bool open(const std::string& path, unsigned flags) = 0;
        /** Closes the open file, if any. */
        virtual void close() = 0;
        /** Moves the position. origin: 0 start, 1 current position, 2 end. */
        virtual bool seek(std::int32_t offset, int origin) = 0;
        /** Reads up to count elements of elementSize bytes; returns the whole elements read. */
        virtual std::size_t read(void* buffer, std::size_t elementSize, std::size_t count) = 0;
        /** Writes count elements of elementSize bytes; returns the elements written. */
        virtual std::size_t write(const void* buffer, std::size_t elementSize, std::size_t count) = 0;
        /** Position in bytes from the start of the file. */
        [[nodiscard]] virtual std::int64_t tell() = 0;
        /** True at or past the end of the file, or when nothing is open. */
        [[nodiscard]] virtual bool isEof() = 0;

        /** Seeks to offset 0 from the start. */
        void rewind() { seek(0, 0); }
        /** Writes every byte of text as elements of size 1; returns the bytes written. */
        std::size_t writeString(std::string_view text) { return write(text.data(), 1, text.size()); }
    };

    /** Receives one file path per call, relative to the enumerated folder. */
    using EnumerateCallback = std::function<void(const std::string& path)>;
    /** Chooses whether a file is copied and the container scramble flags it is stored with. */
    using CopyFilter = std::function<bool(const std::string& path, std::uint8_t& flags)>;
    /** Chooses whether a path counts. */
    using PathFilter = std::function<bool(const std::string& path)>;

    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    /** A new, unopened handle bound to this file system, owned by the caller; null when this
        file system cannot give handles (a missing folder, a zip archive being written). */
    [[nodiscard]] virtual Handle* createHandle() = 0;
    /** Removes a file. */
    virtual bool removeFile(const std::string& path) = 0;
    /** Renames a file. */
    virtual bool renameFile(const std::string& from, const std::string& to) = 0;
    /** Copies the whole content of an open source handle into the file at path. flags is the
        container scramble choice (ignored by folders and zips). destination: an unopened handle
        of this file system to write through (closed afterwards, still owned by the caller), or
        null to create one. */
    virtual bool writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t flags,
                                     Handle* destination);
    /** Calls the callback once for every file (never a folder) below folder ("" is the root),
        with its path relative to folder. depth < 0: no limit; 0: only files directly in folder;
        n: also files up to n levels below it. */
    virtual void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) = 0;
    /** True when the path names an existing file. */
    [[nodiscard]] virtual bool isFile(const std::string& path) = 0;
    /** True when the path is hidden from enumeration. */
    [[nodiscard]] virtual bool isHidden(const std::string& path) = 0;
    /** Creates a folder with every missing level; true when it exists afterwards. */
    virtual bool createDirectory(const std::string& path) = 0;
    /** The folder, container or archive path this file system was opened on. */
    [[nodiscard]] virtual std::string getPath() const = 0;
    /** The size in bytes of the file at path (normalised) as the file system knows it before
        reading or inflating it: a zip entry's directory, a container's index, a folder's file.
        -1 when it is not known or nothing is there. */
    [[nodiscard]] virtual std::int64_t statedSize(const std::string&) { return -1; }
    /** False when reading path gives another entry than the one listed under it: a zip
        archive's readers find names with ASCII case ignored, and keep the first of equal ones. */
    [[nodiscard]] virtual bool readsAsItself(const std::string&) { return true; }
    /** Why this file system gives less than its file holds: an archive or container refused
        whole or cut short, or the first entry it refused to read (too large, inflating past its
        limits, encrypted); "" when nothing was refused. Readers that skip what does not read
        report this once. */
    [[nodiscard]] virtual std::string getDamage() const { return {}; }

    /** readWholeFile(path, true). Scripts call it as "load". */
    [[nodiscard]] std::string load(const std::string& path);
    /** Writes text as the whole file at path through replaceWholeFile; false on failure.
        Scripts call it as "save" (see registerFileSystemScriptApi), where a failure is an error. */
    bool save(const std::string& path, const std::string& text, std::string* error = nullptr);

    /** Writes data as the whole file at path so that it ends complete or as it was: written
        beside it and renamed over it only when every byte arrived. A folder writes through the
        one atomic-write helper (a device or FIFO in place, a link's file replaced). False, with
        error set when given ("cannot write <path>: No space left on device"), on failure. */
    virtual bool replaceWholeFile(const std::string& path, std::string_view data, std::string* error = nullptr);

    /** Backslashes become slashes and runs of slashes collapse to one. Dots are not resolved
        and a leading slash stays. */
    static void normalizePath(std::string& path);
    /** The stdio mode text of OpenFlags: "w" or "r", then "+" and "b" as the flags ask. */
    [[nodiscard]] static std::string openModeString(unsigned flags);
    /** True when a path relative to a root stays inside it: not absolute, no ".." component
        (between "/" or "\"), no NUL byte. The empty path (the root itself) is inside. */
    [[nodiscard]] static bool isSafeRelativePath(std::string_view path);

    /** createHandle + Handle::open; null (handle deleted) on failure. The caller owns the result. */
    [[nodiscard]] Handle* openHandle(const std::string& path, unsigned flags);

    /** Reads the whole open file into one buffer. With inflate, content whose first byte is 'x'
        and that inflates as a zlib stream (within the inflation cap) is returned inflated;
        anything else comes back raw. */
    [[nodiscard]] static std::string readAll(Handle& handle, bool inflate);
    /** Whole content of a file (path normalised first), inflated as readAll does when asked;
        "" when the file does not open. */
    [[nodiscard]] std::string readWholeFile(std::string path, bool inflate);
    /** readWholeFile(folder + "/" + name, inflate); an empty folder is the root. */
    [[nodiscard]] std::string readWholeFile(const std::string& folder, const std::string& name, bool inflate);
    std::string readWholeFile(std::string, const char*) = delete; // a name passed where inflate belongs
    /** Whole raw content of folder + "/" + name (an empty folder is the root) into bytes (cleared first); false when it does not open. */
    bool readWholeFileBytes(const std::string& folder, const std::string& name, std::vector<std::uint8_t>& bytes);
    /** Writes data at path (not normalised). create true: mode "wb"; false: mode "r+b", so an
        existing file is overwritten from its start and keeps a longer tail, and a missing file
        fails. True when every byte was written. */
    bool writeWholeFile(const std::string& path, std::string_view data, bool create);

    /** Copies one file from another file system. Scripts call it as "copyFrom". */
    bool copyFrom(FileSystem& source, const std::string& sourcePath, const std::string& destinationPath,
                  std::uint8_t flags);
    /** Copies every file of source that the filter accepts, under the same path, with the flags
        the filter chose. Files that do not open, or are refused here, are skipped. */
    void copyAllFilesFrom(FileSystem& source, const CopyFilter& filter);
    /** Number of enumerated paths the filter accepts. */
    [[nodiscard]] int countFiles(const PathFilter& filter, const std::string& folder, int depth);
    /** Paths below folder whose extension is "." + extension exactly (case included), in
        ascending byte order, each once; a path that reads as another entry (readsAsItself) is
        left out, so every path listed loads its own file. */
    [[nodiscard]] std::vector<std::string> collectFilesOfType(const std::string& extension, const std::string& folder,
                                                              int depth);
    /** Every path of the file system ("*") or those with extension "." + filter, backslashes made
        slashes, in enumeration order. Scripts call it as "enumerate". */
    [[nodiscard]] std::vector<std::string> scriptEnumerate(const std::string& filter);

    /** Opens a path on disk as a folder, a ".zip" archive (exact case) for reading, or a packed
        container (any other regular file; one without the container magic is empty). Null when
        nothing is there or it is something else. The caller owns the result. */
    [[nodiscard]] static FileSystem* openPath(const std::string& path);

protected:
    /** Number of components of a relative name as a path library splits it (a leading slash
        counts as one). */
    [[nodiscard]] static int countComponents(const std::string& name);
    /** Shared enumeration of flat name lists (container, zip): when name lies below folder,
        sets relative to its part below it and returns whether depth admits it. */
    [[nodiscard]] static bool matchFolder(const std::string& name, std::string_view folder, int depth,
                                          std::string& relative);
    /** folder with one trailing "/" dropped. */
    [[nodiscard]] static std::string_view trimFolder(const std::string& folder);
};
} // namespace Znt
