#pragma once

#include "engine/content/FileSystem.h"

#include <string>
#include <unordered_map>

struct zip;

namespace Znt
{
/** A zip archive as a file system, either a reader or a writer for its whole life (libzip).
    Names are looked up without regard to ASCII case, in archive order; folder entries are never
    enumerated. An archive that does not open reads as one without entries.

    Lookups and extraction share the archive state: no two threads at once. */
class ZipFileSystem : public FileSystem
{
public:
    /** Opens the archive at path for reading, or starts a new archive there for writing. A failed
        start is not reported: a reader then has no entries, a writer adds nothing. */
    ZipFileSystem(std::string path, bool writing);
    /** A writer writes its central directory here. */
    ~ZipFileSystem() override;

    /** Null for a writer. */
    [[nodiscard]] Handle* createHandle() override;
    bool removeFile(const std::string&) override { return false; }
    bool renameFile(const std::string&, const std::string&) override { return false; }
    /** Writer only: stores the whole source (inflated when it holds a zlib stream) under name, at
        the default compression; an existing entry of that name is replaced. False for a reader,
        an empty source, or a name that would leave the archive root. */
    bool writeFileFromHandle(Handle& source, const std::string& name, std::uint8_t flags,
                             Handle* destination) override;
    /** Reader: file entries below folder, in archive order. A writer reports nothing. */
    void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) override;
    /** Reader: an entry of this whole name exists, ASCII case ignored. */
    [[nodiscard]] bool isFile(const std::string& name) override;
    [[nodiscard]] bool isHidden(const std::string&) override { return false; }
    /** Writer: adds the folder entry of each level ("a/", then "a/b/") unless present. True. */
    bool createDirectory(const std::string& path) override;
    [[nodiscard]] std::string getPath() const override { return path; }

    /** True when the archive opened (reader) or was started (writer). */
    [[nodiscard]] bool isOpen() const noexcept { return archive != nullptr; }
    /** True for an object made for writing. */
    [[nodiscard]] bool isWriter() const noexcept { return writing; }

    /** Index of the first entry named name (ASCII case ignored), or -1. Reader only. The first
        lookup builds a table of the names, so each later one costs the same whatever the
        archive's size (a copy of every entry is linear, not quadratic). */
    [[nodiscard]] long long findEntry(const std::string& name) const;
    /** Extracts entry index whole, decompressed and checked, into data. False when damaged,
        encrypted, of an unsupported method, or larger than the inflation cap. */
    bool extract(long long entryIndex, std::string& data) const;

private:
    std::string path;
    zip* archive = nullptr;
    bool writing;
    /** Entry names with ASCII letters lowered -> the first index of that name; built by the
        first lookup (a reader's entries never change). */
    mutable std::unordered_map<std::string, long long> entryIndex;
    mutable bool indexed = false;
};
} // namespace Znt
