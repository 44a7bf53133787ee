#pragma once

// Builds zip archives byte by byte, so a test can make the ones no packer writes: entries that
// point at one local header, directories that promise more than the data holds, encrypted,
// link and path-escaping entries. Kept small and made by the test that needs them.

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace V3Test
{
struct CraftedEntry
{
    std::string name;
    std::string stored;             ///< the bytes as they lie in the archive
    std::uint16_t method = 8;       ///< 0 stored, 8 deflate
    std::uint32_t crc = 0;          ///< of the inflated bytes
    std::uint64_t size = 0;         ///< inflated size the headers state
    std::uint16_t flags = 0;        ///< general-purpose bits; 1: encrypted
    std::uint32_t unixMode = S_IFREG | 0644;
    int sharesDataOf = -1;          ///< an earlier entry whose local header and data this one names
    std::int64_t listedStoredSize = -1; ///< the stored size the central directory states; -1: the real one
};

/** A raw deflate stream (no zlib header) of size bytes made by fill(offset, chunk, n), built in
    chunks so that a stream of gigabytes needs no buffer of that size; crc gets the bytes' CRC-32. */
template <class Fill>
std::string deflateStream(std::uint64_t size, Fill fill, std::uint32_t& crc)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string in(1u << 20, '\0'), out, chunk(1u << 16, '\0');
    crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t done = 0;
    int flush = Z_NO_FLUSH;
    do
    {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - done));
        fill(done, in.data(), n);
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(n)));
        done += n;
        flush = done == size ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        do
        {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

/** An entry holding content, deflated (or stored, method 0). */
inline CraftedEntry craftedEntry(std::string name, const std::string& content, std::uint16_t method = 8)
{
    CraftedEntry e;
    e.name = std::move(name);
    e.method = method;
    e.size = content.size();
    if (method == 0)
    {
        e.stored = content;
        e.crc = static_cast<std::uint32_t>(
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    }
    else
        e.stored = deflateStream(
            content.size(), [&](std::uint64_t at, char* to, std::size_t n) { content.copy(to, n, static_cast<std::size_t>(at)); },
            e.crc);
    return e;
}

/** An entry of size zero bytes, deflated to about a thousandth of that. The stream repeats one
    byte-aligned block of 1 MiB of zeros (each block starts afresh, so copies chain), so even a
    stream of gigabytes is made in a moment. */
inline CraftedEntry zeroBombEntry(std::string name, std::uint64_t size)
{
    constexpr std::size_t mebibyte = 1u << 20;
    const std::string zeros(mebibyte, '\0');
    const auto deflateZeros = [&](std::size_t n, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(n / 256 + 1024, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    };
    CraftedEntry e;
    e.name = std::move(name);
    e.size = size;
    const std::string block = deflateZeros(mebibyte, Z_FULL_FLUSH);
    const auto blockCrc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), mebibyte);
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t done = 0; done + mebibyte <= size; done += mebibyte)
    {
        e.stored += block;
        crc = crc32_combine(crc, blockCrc, mebibyte);
    }
    const auto rest = static_cast<std::size_t>(size % mebibyte);
    e.stored += rest > 0 ? deflateZeros(rest, Z_FINISH) : std::string("\x03\x00", 2); // a final block
    crc = crc32_combine(crc, crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(rest)),
                        static_cast<z_off_t>(rest));
    e.crc = static_cast<std::uint32_t>(crc);
    return e;
}

/** The archive's bytes: local headers and data in entry order (an entry that shares another's
    data writes none), the central directory, the end record. Unix external attributes. */
inline std::string craftZip(const std::vector<CraftedEntry>& entries)
{
    auto put = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string zip;
    std::vector<std::uint64_t> offsets;
    for (const CraftedEntry& e : entries)
    {
        if (e.sharesDataOf >= 0)
        {
            offsets.push_back(offsets[static_cast<std::size_t>(e.sharesDataOf)]);
            continue;
        }
        offsets.push_back(zip.size());
        put(zip, 0x04034b50, 4);
        put(zip, 20, 2);
        put(zip, e.flags, 2);
        put(zip, e.method, 2);
        put(zip, 0, 4); // time and date
        put(zip, e.crc, 4);
        put(zip, e.stored.size(), 4);
        put(zip, e.size, 4);
        put(zip, e.name.size(), 2);
        put(zip, 0, 2);
        zip += e.name;
        zip += e.stored;
    }
    const std::uint64_t directory = zip.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const CraftedEntry& e = entries[i];
        const CraftedEntry& data = e.sharesDataOf >= 0 ? entries[static_cast<std::size_t>(e.sharesDataOf)] : e;
        put(zip, 0x02014b50, 4);
        put(zip, (3u << 8) | 20u, 2); // made on Unix: the attributes hold the mode
        put(zip, 20, 2);
        put(zip, data.flags, 2);
        put(zip, data.method, 2);
        put(zip, 0, 4);
        put(zip, data.crc, 4);
        put(zip, e.listedStoredSize >= 0 ? static_cast<std::uint64_t>(e.listedStoredSize) : data.stored.size(), 4);
        put(zip, data.size, 4);
        put(zip, e.name.size(), 2);
        put(zip, 0, 2); // extra
        put(zip, 0, 2); // comment
        put(zip, 0, 2); // disk
        put(zip, 0, 2); // internal attributes
        put(zip, static_cast<std::uint64_t>(e.unixMode) << 16, 4);
        put(zip, offsets[i], 4);
        zip += e.name;
    }
    const std::uint64_t directorySize = zip.size() - directory;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, directorySize, 4);
    put(zip, directory, 4);
    put(zip, 0, 2);
    return zip;
}
} // namespace V3Test
