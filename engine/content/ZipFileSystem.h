#pragma once

#include "engine/content/FileSystem.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;

namespace Znt
{
class ZipDirectory;

/** A zip archive as a file system, either a reader or a writer for its whole life (libzip).
    Names are looked up without regard to ASCII case, in archive order; folder entries are never
    enumerated. An archive that does not open reads as one without entries, and getDamage() says
    why.

    A reader takes only what an archive can honestly hold, decided from its directory before
    anything is inflated: an archive whose entries share or overlap their stored data is refused
    whole (one stream read as many files inflates without end); an entry is refused when it
    would inflate past kMaxEntrySize, more than kMaxInflationRatio times its stored size once
    past kRatioFreeSize, or past what is left of the archive's budget of kMaxArchiveInflation
    (each entry counted once, at its first read).

    Lookups and extraction share the archive state: no two threads at once. */
class ZipFileSystem : public FileSystem
{
public:
    /** The most one entry inflates to, in bytes: the inflation cap (a handle's position is a
        signed 32-bit value). */
    static constexpr std::uint64_t kMaxEntrySize = 256u * 1024u * 1024u;
    /** The most the entries of one opened archive inflate to together, in bytes. */
    static constexpr std::uint64_t kMaxArchiveInflation = 2048ull * 1024u * 1024u;
    /** Inflated size over stored size that an entry past kRatioFreeSize may reach: text
        compresses about 10:1, a deflate stream of one repeated byte about 1000:1. */
    static constexpr std::uint64_t kMaxInflationRatio = 100;
    /** Entries up to this inflated size (bytes) are never refused for their ratio. */
    static constexpr std::uint64_t kRatioFreeSize = 1024u * 1024u;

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
    /** The entry's declared size (declaredSize of findEntry), read without inflating. */
    [[nodiscard]] std::int64_t statedSize(const std::string& name) override { return declaredSize(findEntry(name)); }
    /** The entry findEntry gives for name bears that very name (not a case twin's, nor only a
        first one of equal names). */
    [[nodiscard]] bool readsAsItself(const std::string& name) override;

    /** True when the archive opened (reader) or was started (writer). */
    [[nodiscard]] bool isOpen() const noexcept { return archive != nullptr; }
    /** True for an object made for writing. */
    [[nodiscard]] bool isWriter() const noexcept { return writing; }

    /** Index of the first entry named name (ASCII case ignored), or -1. Reader only. The first
        lookup builds a table of the names, so each later one costs the same whatever the
        archive's size (a copy of every entry is linear, not quadratic). */
    [[nodiscard]] long long findEntry(const std::string& name) const;
    /** Extracts entry index whole, decompressed and checked, into data. False when refused or
        damaged, with why set when given: "it is encrypted", "it uses an unsupported compression
        method (14)", "it inflates to 1073741824 bytes, more than the 268435456 one entry may",
        "it inflates 1024 times its stored size, more than 100 times", "it would take the
        archive past the 2147483648 bytes it may inflate in all", or libzip's word for damaged
        data ("its data is damaged (CRC error)"). */
    bool extract(long long entryIndex, std::string& data, std::string* why = nullptr) const;
    /** The inflated size entry index declares in the directory, read without inflating; -1 for
        no such entry. Reader only. */
    [[nodiscard]] std::int64_t declaredSize(long long entryIndex) const;
    /** Number of entries, folder entries included (0 for a writer or an archive not open). */
    [[nodiscard]] long long entryCount() const noexcept { return static_cast<long long>(limits.size()); }
    /** The name of entry index, "" when there is none. */
    [[nodiscard]] std::string entryName(long long entryIndex) const;

    /** Why the archive reads as one without entries ("its entries "a" and "b" overlap ..."),
        else why the first refused entry was refused; "" when nothing was. */
    [[nodiscard]] std::string getDamage() const override;

private:
    /** What the directory says of one entry, beside libzip's own reading. */
    struct EntryLimits
    {
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::string refusal; ///< why it is refused before inflating ("" when it is not)
        bool counted = false; ///< its size is charged to the archive's budget
    };

    /** Holds the directory's own reading against libzip's and decides which entries are
        refused. False: refuse the whole archive, with damage set. */
    bool checkDirectory(const ZipDirectory& directory);
    /** Why entry index is refused before inflating ("" when it is not); charges the budget. */
    [[nodiscard]] std::string admit(std::size_t index) const;

    std::string path;
    zip* archive = nullptr;
    bool writing;
    mutable std::vector<EntryLimits> limits;
    mutable std::uint64_t inflatedTotal = 0;
    std::string damage;
    mutable std::string firstRefusal;
    /** Entry names with ASCII letters lowered -> the first index of that name; built by the
        first lookup (a reader's entries never change). */
    mutable std::unordered_map<std::string, long long> entryIndex;
    mutable bool indexed = false;
};
} // namespace Znt
