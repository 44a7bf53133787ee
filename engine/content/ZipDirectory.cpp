#include "engine/content/ZipDirectory.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>

namespace Znt
{
namespace
{
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::size_t endSize = 22, zip64EndSize = 56, zip64LocatorSize = 20, centralSize = 46, localSize = 30;
/** The end record's comment is at most 65535 bytes: the record lies within this of the end. */
constexpr std::uint64_t endSearch = 65535 + endSize;
/** No real directory is near this; a larger one is read as damaged rather than held. */
constexpr std::uint64_t maxDirectoryBytes = 256u << 20;

std::uint64_t le(const unsigned char* p, int bytes) noexcept
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool readAt(std::FILE* file, std::uint64_t offset, void* buffer, std::size_t size)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, size, file) == size;
}
} // namespace

bool ZipDirectory::read(std::FILE* file, std::string& problem)
{
    entries.clear();
    directoryOffset = 0;
    if (file == nullptr || ::fseeko(file, 0, SEEK_END) != 0)
    {
        problem = "it cannot be read";
        return false;
    }
    const off_t end = ::ftello(file);
    if (end < static_cast<off_t>(endSize))
    {
        problem = "it is too short for a zip archive";
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);

    // The end record: the last signature whose record fits before the end of the file.
    const std::uint64_t tailSize = std::min(fileSize, endSearch);
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    if (!readAt(file, fileSize - tailSize, tail.data(), tail.size()))
    {
        problem = "it cannot be read";
        return false;
    }
    std::size_t at = tail.size() - endSize + 1;
    bool found = false;
    while (at-- > 0)
        if (le(&tail[at], 4) == endSignature)
        {
            found = true;
            break;
        }
    if (!found)
    {
        problem = "it has no end of central directory record";
        return false;
    }
    const std::uint64_t endOffset = fileSize - tailSize + at;
    const unsigned char* record = &tail[at];
    std::uint64_t count = le(record + 10, 2);
    std::uint64_t directorySize = le(record + 12, 4);
    directoryOffset = le(record + 16, 4);
    if (count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu)
    {
        unsigned char locator[zip64LocatorSize];
        unsigned char zip64[zip64EndSize];
        if (endOffset < zip64LocatorSize || !readAt(file, endOffset - zip64LocatorSize, locator, sizeof locator)
            || le(locator, 4) != zip64LocatorSignature || !readAt(file, le(locator + 8, 8), zip64, sizeof zip64)
            || le(zip64, 4) != zip64EndSignature)
        {
            problem = "its zip64 end record is missing or damaged";
            return false;
        }
        count = le(zip64 + 32, 8);
        directorySize = le(zip64 + 40, 8);
        directoryOffset = le(zip64 + 48, 8);
    }
    if (directoryOffset > fileSize || directorySize > fileSize - directoryOffset || directorySize > maxDirectoryBytes
        || count > directorySize / centralSize)
    {
        problem = "its central directory lies outside the file";
        return false;
    }

    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    if (!directory.empty() && !readAt(file, directoryOffset, directory.data(), directory.size()))
    {
        problem = "its central directory cannot be read";
        return false;
    }
    entries.reserve(static_cast<std::size_t>(count));
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (directory.size() - p < centralSize || le(&directory[p], 4) != centralSignature)
        {
            problem = "its central directory is cut short at entry " + std::to_string(i);
            return false;
        }
        const unsigned char* c = &directory[p];
        const std::size_t nameLength = le(c + 28, 2), extraLength = le(c + 30, 2), commentLength = le(c + 32, 2);
        if (directory.size() - p - centralSize < nameLength + extraLength + commentLength)
        {
            problem = "its central directory is cut short at entry " + std::to_string(i);
            return false;
        }
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(le(c + 8, 2));
        entry.method = static_cast<std::uint16_t>(le(c + 10, 2));
        entry.compressedSize = le(c + 20, 4);
        entry.size = le(c + 24, 4);
        entry.headerOffset = le(c + 42, 4);
        entry.name.assign(reinterpret_cast<const char*>(c + centralSize), nameLength);
        // Zip64 sizes and offset, in this order, for each field that is all ones.
        const unsigned char* extra = c + centralSize + nameLength;
        for (std::size_t e = 0; e + 4 <= extraLength;)
        {
            const std::uint64_t id = le(extra + e, 2), length = le(extra + e + 2, 2);
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001)
            {
                const unsigned char* v = extra + e + 4;
                std::uint64_t left = length;
                for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &entry.headerOffset})
                    if (*field == 0xFFFFFFFFu && left >= 8)
                    {
                        *field = le(v, 8);
                        v += 8;
                        left -= 8;
                    }
            }
            e += 4 + static_cast<std::size_t>(length);
        }
        entries.push_back(std::move(entry));
        p += centralSize + nameLength + extraLength + commentLength;
    }

    // Where each entry's data ends, from its local header's own name and extra lengths, as the
    // data is read.
    for (Entry& entry : entries)
    {
        unsigned char local[localSize];
        if (entry.headerOffset > directoryOffset || !readAt(file, entry.headerOffset, local, sizeof local)
            || le(local, 4) != localSignature)
            continue;
        const std::uint64_t dataStart = entry.headerOffset + localSize + le(local + 26, 2) + le(local + 28, 2);
        if (entry.compressedSize <= UINT64_MAX - dataStart)
            entry.dataEnd = dataStart + entry.compressedSize;
    }
    return true;
}

bool ZipDirectory::findOverlap(std::size_t& first, std::size_t& second) const
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].dataEnd != 0 && entries[i].dataEnd <= directoryOffset)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return entries[a].headerOffset < entries[b].headerOffset
               || (entries[a].headerOffset == entries[b].headerOffset && a < b);
    });
    // Sorted by start, a span overlaps some earlier one exactly when it starts before the
    // furthest end seen so far.
    std::size_t furthest = 0;
    for (std::size_t k = 0; k < order.size(); ++k)
    {
        const Entry& entry = entries[order[k]];
        if (k > 0 && entry.headerOffset < entries[order[furthest]].dataEnd)
        {
            first = std::min(order[furthest], order[k]);
            second = std::max(order[furthest], order[k]);
            return true;
        }
        if (k == 0 || entry.dataEnd > entries[order[furthest]].dataEnd)
            furthest = k;
    }
    return false;
}
} // namespace Znt
