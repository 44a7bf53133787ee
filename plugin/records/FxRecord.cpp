#include "plugin/records/FxRecord.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ZntBridge::FxRecord
{
namespace
{
constexpr std::array<char, 4> tagText(Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::programValues: return {'F', 'x', 'C', 'k'};
        case Kind::bankValues: return {'F', 'x', 'B', 'k'};
        case Kind::bankChunk: return {'F', 'B', 'C', 'h'};
        case Kind::programChunk: return {'F', 'P', 'C', 'h'};
    }
    return {};
}

/** The tag in reading order or reversed (a record written little-endian). */
bool matchesTag(const unsigned char* p, const char* tag) noexcept
{
    return std::memcmp(p, tag, 4) == 0
           || (p[0] == tag[3] && p[1] == tag[2] && p[2] == tag[1] && p[3] == tag[0]);
}

std::int32_t readSigned(const unsigned char* p) noexcept
{
    return static_cast<std::int32_t>(readBigEndian32(p));
}
} // namespace

std::uint32_t readBigEndian32(const unsigned char* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void appendBigEndian32(std::vector<unsigned char>& out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                           static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
}

void appendFloat(std::vector<unsigned char>& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    appendBigEndian32(out, bits);
}

float readFloat(const unsigned char* p) noexcept
{
    const std::uint32_t bits = readBigEndian32(p);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::optional<Header> readHeader(const unsigned char* data, std::size_t size) noexcept
{
    if (data == nullptr || size < headerSize || !matchesTag(data, "CcnK") || readSigned(data + 12) > 1)
        return std::nullopt;

    Header header;
    const unsigned char* tag = data + 8;
    if (matchesTag(tag, "FxCk"))
        header.kind = Kind::programValues;
    else if (matchesTag(tag, "FxBk"))
        header.kind = Kind::bankValues;
    else if (matchesTag(tag, "FBCh"))
        header.kind = Kind::bankChunk;
    else if (matchesTag(tag, "FPCh"))
        header.kind = Kind::programChunk;
    else
        return std::nullopt;
    header.pluginId = readSigned(data + 16);
    header.pluginVersion = readSigned(data + 20);
    header.count = readSigned(data + 24);
    return header;
}

std::string readName(const unsigned char* data, std::size_t size, std::size_t offset)
{
    if (data == nullptr || offset >= size)
        return {};
    const std::size_t limit = std::min(nameFieldSize, size - offset);
    const auto* begin = reinterpret_cast<const char*>(data + offset);
    return std::string(begin, static_cast<std::size_t>(std::find(begin, begin + limit, '\0') - begin));
}

std::optional<ChunkView> readChunk(const unsigned char* data, std::size_t size, Kind kind) noexcept
{
    if (kind != Kind::bankChunk && kind != Kind::programChunk)
        return std::nullopt;
    const std::uint64_t start = kind == Kind::bankChunk ? bankChunkDataOffset : programChunkDataOffset;
    if (data == nullptr || size < start)
        return std::nullopt;
    const std::int32_t chunkSize = readSigned(data + start - 4);
    if (chunkSize < 0 || start + static_cast<std::uint64_t>(chunkSize) > size)
        return std::nullopt;
    return ChunkView{data + start, static_cast<std::size_t>(chunkSize)};
}

std::optional<std::vector<float>> readProgramValues(const unsigned char* data, std::size_t size, std::size_t offset)
{
    const std::uint64_t start = std::uint64_t{offset} + programValuesHeaderSize;
    if (data == nullptr || start > size)
        return std::nullopt;
    const std::int32_t count = readSigned(data + offset + 24);
    if (count < 0 || start + 4 * static_cast<std::uint64_t>(count) > size)
        return std::nullopt;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = readFloat(data + start + 4 * i);
    return values;
}

void appendHeader(std::vector<unsigned char>& out, Kind kind, std::int32_t pluginId, std::int32_t pluginVersion,
                  std::int32_t count)
{
    out.insert(out.end(), {'C', 'c', 'n', 'K'});
    appendBigEndian32(out, 0);
    const auto tag = tagText(kind);
    out.insert(out.end(), tag.begin(), tag.end());
    appendBigEndian32(out, 1);
    appendBigEndian32(out, static_cast<std::uint32_t>(pluginId));
    appendBigEndian32(out, static_cast<std::uint32_t>(pluginVersion));
    appendBigEndian32(out, static_cast<std::uint32_t>(count));
}

void appendName(std::vector<unsigned char>& out, std::string_view name)
{
    std::size_t length = std::min<std::size_t>(name.size(), nameFieldSize - 2);
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    out.insert(out.end(), nameFieldSize - length, 0);
}

void appendProgramValues(std::vector<unsigned char>& out, std::int32_t pluginId, std::int32_t pluginVersion,
                         std::string_view name, const std::vector<float>& values)
{
    appendHeader(out, Kind::programValues, pluginId, pluginVersion, static_cast<std::int32_t>(values.size()));
    appendName(out, name);
    for (const float v : values)
        appendFloat(out, v);
}

std::vector<unsigned char> makeBankChunk(std::int32_t pluginId, std::int32_t pluginVersion, std::int32_t programs,
                                         const std::vector<unsigned char>& chunk)
{
    std::vector<unsigned char> out;
    out.reserve(bankChunkDataOffset + chunk.size());
    appendHeader(out, Kind::bankChunk, pluginId, pluginVersion, programs);
    out.insert(out.end(), bankReservedSize, 0);
    appendBigEndian32(out, static_cast<std::uint32_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

std::vector<unsigned char> makeProgramChunk(std::int32_t pluginId, std::int32_t pluginVersion, std::int32_t programs,
                                            std::string_view name, const std::vector<unsigned char>& chunk)
{
    std::vector<unsigned char> out;
    out.reserve(programChunkDataOffset + chunk.size());
    appendHeader(out, Kind::programChunk, pluginId, pluginVersion, programs);
    appendName(out, name);
    appendBigEndian32(out, static_cast<std::uint32_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}
} // namespace ZntBridge::FxRecord
