#pragma once

#include "engine/content/FileSystem.h"
#include "platform/base/FolderBeneath.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Znt
{
/** A folder on disk as a file system: user content, expansion folders and folders that scripts
    open. Every relative path is joined to the absolute root and must stay inside it: absolute
    paths, ".." components and NUL bytes are refused, and so is a path that a symbolic link on
    its way leads out of the folder (every component is resolved, links included, and where it
    ends decides); the operation fails and touches nothing. A link that stays inside is followed.
    Reads, writes, renames, removals and new folders walk from the root down by descriptors
    (Tolvane::resolveBeneath), so the path judged is the path used: a link swapped in on the way
    meanwhile is refused, never followed out. Only regular files open, without blocking on a
    FIFO or opening a device; a write never goes into a FIFO or socket. */
class PhysicalFileSystem : public FileSystem
{
public:
    /** Hears of an entry the walk leaves out: its path relative to the enumerated folder and
        why ("is a FIFO, not a regular file", "is a link that leads out of the folder"). */
    using SkippedCallback = std::function<void(const std::string& path, const std::string& why)>;

    /** root: the folder; a relative path is made absolute against the current directory. The
        folder need not exist. */
    explicit PhysicalFileSystem(std::string root);

    /** Null when the root does not exist. */
    [[nodiscard]] Handle* createHandle() override;
    /** True also when nothing was there; false on a platform error or an unsafe path. */
    bool removeFile(const std::string& path) override;
    bool renameFile(const std::string& from, const std::string& to) override;
    /** Creates the path's parent folders, then copies; the flags are ignored. Without a
        destination handle the copy goes through the atomic-write helper, so a failure keeps
        the old file whole. */
    bool writeFileFromHandle(Handle& source, const std::string& path, std::uint8_t flags,
                             Handle* destination) override;
    /** Walks the folder in the host's directory order. A missing folder directly below an
        existing one is created (one level); nothing is created under a missing root. Links
        that stay inside may name one folder from many places, and a few dozen folders of two
        such links each make billions of paths: below a folder the walk has been through
        before, it examines at most maxRepeatedWalkEntries entries in all, then stops, and the
        skipped callback hears where. */
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    /** The full path is a regular file, links followed. */
    [[nodiscard]] bool isFile(const std::string& path) override;
    /** Works on the path as given (not joined to the root): true for "", for a leading dot, and
        for a file that grants read access to nobody (a link judged by its own permissions). */
    [[nodiscard]] bool isHidden(const std::string& path) override;
    bool createDirectory(const std::string& path) override;
    [[nodiscard]] std::string getPath() const override { return root; }
    /** The size of the regular file there (links inside followed). */
    [[nodiscard]] std::int64_t statedSize(const std::string& path) override;
    /** Through the atomic-write helper; a path outside the root is refused. */
    bool replaceWholeFile(const std::string& path, std::string_view data, std::string* error = nullptr) override;

    /** root joined with a relative path; "" when the path would leave the root, by its text or
        through a link on the way. The path is joined, not resolved: a link inside stays the link. */
    [[nodiscard]] std::string fullPath(const std::string& relative) const;
    /** Where relative ends below the root, walked down by descriptors (see resolveBeneath);
        false, with why set when given ("leads out of the folder"), when it leaves the root by
        its text or a link or cannot be reached. */
    bool place(const std::string& relative, Tolvane::LastLink last, bool makeFolders, Tolvane::PlaceBeneath& out,
               std::string* why = nullptr) const;

    /** Where a walk reports what it leaves out besides folders and hidden names; none by
        default. */
    void setSkippedCallback(SkippedCallback callback) { skipped = std::move(callback); }

    /** Entries (files, folders, links, others) one enumeration examines at most below folders
        it walks a second time. */
    static constexpr std::size_t maxRepeatedWalkEntries = std::size_t{1} << 13;

private:
    using FolderId = std::pair<unsigned long, unsigned long>; ///< device and inode
    /** One enumeration's progress. */
    struct Walk
    {
        std::vector<FolderId> chain; ///< the folders being walked, outermost first
        std::set<FolderId> seen;     ///< every folder walked so far
        std::size_t repeated = 0;    ///< entries examined below folders walked again
        bool stopped = false;
    };
    void walk(const EnumerateCallback& callback, const std::string& folder, const std::string& prefix, int level,
              int depth, bool again, Walk& state);

    std::string root;
    SkippedCallback skipped;
};

/** An open file of a PhysicalFileSystem: one stdio stream. */
class PhysicalFileHandle : public FileSystem::Handle
{
public:
    explicit PhysicalFileHandle(PhysicalFileSystem& owner) : fileSystem(&owner) {}
    ~PhysicalFileHandle() override { close(); }
    PhysicalFileHandle(const PhysicalFileHandle&) = delete;
    PhysicalFileHandle& operator=(const PhysicalFileHandle&) = delete;

    /** Opens root/path with the stdio mode of the flags; false for a path outside the root. */
    bool open(const std::string& path, unsigned flags) override;
    void close() override;
    /** Result: whether a stream is open (not whether the move succeeded). */
    bool seek(std::int32_t offset, int origin) override;
    std::size_t read(void* buffer, std::size_t elementSize, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t elementSize, std::size_t count) override;
    [[nodiscard]] std::int64_t tell() override;
    [[nodiscard]] bool isEof() override;

private:
    PhysicalFileSystem* fileSystem;
    std::FILE* stream = nullptr;
};
} // namespace Znt
