#pragma once

#include "platform/base/FolderBeneath.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace Tolvane
{
/** What a write may land on besides a regular file or a new name. */
enum class StreamTargets
{
    /** A device or FIFO is written in place (a tool's output the user names, "/dev/stdout"),
        opened without waiting: a FIFO nobody reads fails at once. */
    writtenInPlace,
    /** A FIFO is refused like a socket: the product's own files (its configuration, user
        presets, script saves), where even a reader that never reads would hold the host. A
        device is still written in place. */
    refused,
};

/** Writes one file so that it is either complete or untouched: the bytes go to a temporary
    file in the same folder, which replaces the target (rename) only when commit() finds every
    byte written, flushed and synced. Destroying an uncommitted writer removes the temporary
    file, so a failure (full disk, cancelled render) never leaves a fragment or a damaged old
    file behind. A symbolic link stays and the file it names is replaced (or created); a device
    or FIFO is written directly (as streams allows) and never replaced by a regular file, and
    nothing waits to open it. A socket is never written. Main thread or worker thread; not for
    the audio thread. */
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(std::string targetPath, StreamTargets streams = StreamTargets::writtenInPlace);
    /** Writes the entry place.name of the open folder place.folder (as resolveBeneath found it):
        the temporary file and the rename stay in that folder, whatever is done to the path
        meanwhile. shownPath names the file in messages. A link there now is refused. */
    AtomicFileWriter(const PlaceBeneath& place, std::string shownPath, StreamTargets streams = StreamTargets::refused);
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    /** False when the temporary file could not be created (see error()). */
    [[nodiscard]] bool isOpen() const noexcept { return file != nullptr; }

    /** Appends bytes; false (and every later call false) after the first failure. */
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

    /** Overwrites bytes already written at offset (file headers whose sizes are known last). */
    bool writeAt(std::size_t offset, const void* data, std::size_t size);

    /** Flushes, syncs and renames over the target. False with error() on any failure, in which
        case the target is as it was. */
    [[nodiscard]] bool commit();

    /** Drops what was written; the target is untouched. */
    void discard() noexcept;

    /** What failed, with the path: "cannot write <path>: No space left on device". */
    [[nodiscard]] const std::string& error() const noexcept { return message; }

    [[nodiscard]] std::size_t bytesWritten() const noexcept { return written; }
    [[nodiscard]] const std::string& targetPath() const noexcept { return target; }

    /** Test hook: every writer fails with "No space left on device" once the bytes written by
        it would pass limit. A negative limit turns the hook off. Process-wide. */
    static void simulateFullDiskAfterForTests(long long limit) noexcept;

private:
    bool fail(const char* what, int error);
    /** Opens name of folder (AT_FDCWD: a path) in place, without waiting for a reader. */
    void openInPlace(int folder, const std::string& name, unsigned mode, StreamTargets streams);
    /** Starts the temporary file in folder for the entry name. */
    void startTemporary(int mode);

    std::string target;
    FolderDescriptor folder; ///< holds name and the temporary file
    std::string name;        ///< the entry replaced, in folder
    std::string temporary;   ///< the temporary file's name in folder
    std::FILE* file = nullptr;
    std::size_t written = 0;
    bool failed = false;
    std::string message;
};

/** Writes bytes to path through an AtomicFileWriter. On failure returns false and, when error is
    given, sets it to the writer's message. */
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         StreamTargets streams = StreamTargets::writtenInPlace);

// The steps of an atomic write, for writers that do their own I/O (the DSP library writes
// through its replaceable file objects). AtomicFileWriter is built from these, so every writer
// decides the same way where its bytes go.

/** Where a write of a path ends up. */
struct AtomicWriteTarget
{
    /** The file that gets written: the path itself, or the file its symbolic link names (made
        absolute; a link to a missing file names the file to create). */
    std::string path;
    /** A device, FIFO or socket: written in place, never renamed over or removed. */
    bool direct = false;
    /** A FIFO or socket (not a device): one that a write may wait on or cannot open. */
    bool stream = false;
    /** Why the path cannot be written ("cannot write <path>: Is a directory"); empty when it can. */
    std::string error;
};

/** Resolves path for writing: links are followed (40 at most), a folder is refused. */
[[nodiscard]] AtomicWriteTarget resolveAtomicWriteTarget(const std::string& path);

/** Creates an empty temporary file beside target (same folder, so the rename stays on one file
    system) with the mode target has, or 0644 for a new file. Returns its descriptor, open for
    writing, and sets temporaryPath; -1 with error set when it cannot be made. */
[[nodiscard]] int createTemporaryBeside(const std::string& target, std::string& temporaryPath, std::string& error);

/** Renames a complete temporary file over target and syncs the folder. On failure the temporary
    file is removed, target is as it was, and error says why. */
[[nodiscard]] bool replaceWithTemporary(const std::string& temporaryPath, const std::string& target, std::string& error);

/** Moves the file at from onto the file a write of to would replace (resolveAtomicWriteTarget):
    onto a link it replaces the file the link names and keeps the link; a device, FIFO, socket or
    folder is never replaced. Syncs the folder. On failure from and to are as they were, and
    error says why. */
[[nodiscard]] bool renameOntoWriteTarget(const std::string& from, const std::string& to, std::string& error);
} // namespace Tolvane
