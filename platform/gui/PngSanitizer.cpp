#include "platform/gui/PngSanitizer.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace Vgui
{
namespace
{
constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t maxSide = 16384;
constexpr std::uint64_t maxPixels = 64u * 1024u * 1024u;

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void putChunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

bool fail(std::string* why, const char* reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

// Bytes per row (without the filter byte) of a width in pixels.
std::uint64_t rowBytes(std::uint64_t width, unsigned bitsPerPixel)
{
    return (width * bitsPerPixel + 7) / 8;
}

// Checks the inflated data: each row starts with a filter byte 0..4; the size is exact.
bool checkRows(const std::string& raw, std::uint32_t w, std::uint32_t h, unsigned bpp, bool interlaced)
{
    std::size_t pos = 0;
    const auto pass = [&](std::uint64_t pw, std::uint64_t ph) {
        if (pw == 0 || ph == 0)
            return true;
        const std::uint64_t rb = rowBytes(pw, bpp);
        for (std::uint64_t y = 0; y < ph; ++y)
        {
            if (pos + 1 + rb > raw.size() || static_cast<unsigned char>(raw[pos]) > 4)
                return false;
            pos += 1 + rb;
        }
        return true;
    };
    if (!interlaced)
    {
        if (!pass(w, h))
            return false;
    }
    else
    {
        static constexpr std::array<std::array<int, 4>, 7> adam7 = {{
            {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
        for (const auto& p : adam7)
        {
            const std::uint64_t pw = w > std::uint32_t(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
            const std::uint64_t ph = h > std::uint32_t(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
            if (!pass(pw, ph))
                return false;
        }
    }
    return pos == raw.size();
}

bool inflateExactly(const std::string& compressed, std::uint64_t limit, std::string& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    // Grow with the data actually inflated, and never past what the header allows plus one byte
    // (which would show the stream is too long).
    unsigned char buffer[65536];
    int r = Z_OK;
    while (r == Z_OK)
    {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        if (out.size() > limit)
        {
            r = Z_DATA_ERROR;
            break;
        }
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0)
        {
            r = Z_DATA_ERROR; // the stream stops before its end
            break;
        }
    }
    inflateEnd(&z);
    return r == Z_STREAM_END;
}
} // namespace

bool sanitizePng(const void* data, std::size_t size, std::string& cleaned, std::string* why)
{
    cleaned.clear();
    const auto* b = static_cast<const unsigned char*>(data);
    if (b == nullptr || size < 8 || std::memcmp(b, signature, 8) != 0)
        return fail(why, "not a PNG signature");
    std::size_t pos = 8;
    std::string ihdr, plte, trns, idat;
    bool sawIdat = false, idatEnded = false, sawEnd = false;
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0, colourType = 0, interlace = 0;
    while (!sawEnd)
    {
        if (size - pos < 12)
            return fail(why, "truncated chunk");
        const std::uint32_t length = be32(b + pos);
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return fail(why, "chunk length out of range");
        const char* type = reinterpret_cast<const char*>(b + pos + 4);
        for (int i = 0; i < 4; ++i)
            if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
                return fail(why, "bad chunk type");
        const auto crc = crc32(0, b + pos + 4, static_cast<uInt>(length + 4));
        if (static_cast<std::uint32_t>(crc) != be32(b + pos + 8 + length))
            return fail(why, "chunk CRC mismatch");
        const std::string body(reinterpret_cast<const char*>(b + pos + 8), length);
        const std::string name(type, 4);
        pos += 12 + length;

        if (ihdr.empty() && name != "IHDR")
            return fail(why, "first chunk is not IHDR");
        if (sawIdat && name != "IDAT")
            idatEnded = true;
        if (name == "IHDR")
        {
            if (!ihdr.empty() || length != 13)
                return fail(why, "bad IHDR");
            ihdr = body;
            const auto* h = reinterpret_cast<const unsigned char*>(ihdr.data());
            width = be32(h);
            height = be32(h + 4);
            depth = h[8];
            colourType = h[9];
            interlace = h[12];
            const bool depthOk = (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
                                 || (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
                                 || ((colourType == 2 || colourType == 4 || colourType == 6) && (depth == 8 || depth == 16));
            if (width == 0 || height == 0 || width > maxSide || height > maxSide
                || std::uint64_t(width) * height > maxPixels || !depthOk || h[10] != 0 || h[11] != 0 || interlace > 1)
                return fail(why, "unsupported IHDR");
        }
        else if (name == "PLTE")
        {
            if (!plte.empty() || sawIdat || length == 0 || length % 3 != 0 || length / 3 > 256
                || (colourType == 3 && length / 3 > (1u << depth)) || colourType == 0 || colourType == 4)
                return fail(why, "bad PLTE");
            plte = body;
        }
        else if (name == "tRNS")
        {
            const bool ok = (colourType == 0 && length == 2) || (colourType == 2 && length == 6)
                            || (colourType == 3 && !plte.empty() && length <= plte.size() / 3);
            if (ok && !sawIdat && trns.empty())
                trns = body; // otherwise dropped: transparency is optional
        }
        else if (name == "IDAT")
        {
            if (idatEnded)
                return fail(why, "IDAT chunks are not consecutive");
            sawIdat = true;
            idat += body;
        }
        else if (name == "IEND")
            sawEnd = true;
        else if (type[0] >= 'A' && type[0] <= 'Z')
            return fail(why, "unknown critical chunk");
        // Other ancillary chunks are dropped.
    }
    if (!sawIdat)
        return fail(why, "no image data");
    if (colourType == 3 && plte.empty())
        return fail(why, "palette image without PLTE");

    static constexpr unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned bpp = channels[colourType] * depth;
    // Exact size of the rows the header implies (an upper bound for the interlaced form).
    const std::uint64_t limit = std::uint64_t(height) * (1 + rowBytes(width, bpp)) + 8 * (interlace ? 15 : 0) * (1 + rowBytes(8, bpp)) + 64;
    std::string raw;
    if (!inflateExactly(idat, limit, raw))
        return fail(why, "image data does not inflate");
    if (!checkRows(raw, width, height, bpp, interlace == 1))
        return fail(why, "image data does not match the header");

    cleaned.assign(reinterpret_cast<const char*>(signature), 8);
    putChunk(cleaned, "IHDR", ihdr);
    if (!plte.empty())
        putChunk(cleaned, "PLTE", plte);
    if (!trns.empty())
        putChunk(cleaned, "tRNS", trns);
    putChunk(cleaned, "IDAT", idat);
    putChunk(cleaned, "IEND", {});
    return true;
}
} // namespace Vgui
