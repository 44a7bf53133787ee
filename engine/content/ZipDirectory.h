#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Znt
{
/** The central directory of a zip archive as its own bytes say, read without inflating
    anything: where each entry's local header and data lie, and its sizes. ZipFileSystem reads it
    beside libzip to refuse what libzip takes as it comes: entries that share or overlap their
    data (one stream read over and over as many files), and sizes that promise more than the
    stored bytes can honestly give. Zip64 records are read; split archives are not. */
class ZipDirectory
{
public:
    struct Entry
    {
        std::string name;                ///< raw bytes, as stored
        std::uint16_t flags = 0;         ///< general-purpose bits; bit 0: encrypted
        std::uint16_t method = 0;        ///< compression method
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;          ///< inflated size
        std::uint64_t headerOffset = 0;  ///< the local header
        std::uint64_t dataEnd = 0;       ///< one past the stored data; 0 when the header is unreadable
    };

    /** Reads the directory of the archive open in file (its position is left anywhere). False
        with problem set ("no end of central directory record", "the directory is cut short at
        entry N") when there is none or it is damaged. */
    bool read(std::FILE* file, std::string& problem);

    [[nodiscard]] const std::vector<Entry>& getEntries() const noexcept { return entries; }
    /** Where the central directory starts: no entry's data may reach past it. */
    [[nodiscard]] std::uint64_t getDirectoryOffset() const noexcept { return directoryOffset; }

    /** The first two entries (positions in getEntries()) whose spans, from local header to the
        end of the stored data, share a byte; false when none do. Entries whose header could not
        be read (dataEnd 0) or whose data run past the directory are left out. */
    [[nodiscard]] bool findOverlap(std::size_t& first, std::size_t& second) const;

private:
    std::vector<Entry> entries;
    std::uint64_t directoryOffset = 0;
};
} // namespace Znt
