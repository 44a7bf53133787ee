#include "dsp/blocks/content/ChunkParser.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace Olvex::J5M
{
namespace
{
constexpr bool hostBigEndian() noexcept
{
    return std::endian::native == std::endian::big;
}
} // namespace

ChunkParser::~ChunkParser() = default;

void ChunkParser::setMessage(const char* format, ...) noexcept
{
    if (messageText[0])
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(messageText, sizeof(messageText), format, args);
    va_end(args);
}

void ChunkParser::replaceMessage(const char* text) noexcept
{
    std::snprintf(messageText, sizeof(messageText), "%s", text ? text : "");
}

std::uint16_t ChunkParser::get16(const std::uint8_t* p) const noexcept
{
    return fileIsBigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
}

std::uint32_t ChunkParser::get32(const std::uint8_t* p) const noexcept
{
    return fileIsBigEndian ? (std::uint32_t{get16(p)} << 16) | get16(p + 2) : (std::uint32_t{get16(p + 2)} << 16) | get16(p);
}

std::uint64_t ChunkParser::get64(const std::uint8_t* p) const noexcept
{
    return fileIsBigEndian ? (std::uint64_t{get32(p)} << 32) | get32(p + 4) : (std::uint64_t{get32(p + 4)} << 32) | get32(p);
}

std::uint32_t ChunkParser::getCode(const std::uint8_t* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint8_t* ChunkParser::reverseBytes(std::uint8_t* bytes, int length) noexcept
{
    if (bytes && length > 1)
        std::reverse(bytes, bytes + length);
    return bytes;
}

std::uint8_t* ChunkParser::bigEndianToHost(std::uint8_t* bytes, int length) const noexcept
{
    return hostIsBigEndian ? bytes : reverseBytes(bytes, length);
}

std::uint8_t* ChunkParser::littleEndianToHost(std::uint8_t* bytes, int length) const noexcept
{
    return hostIsBigEndian ? reverseBytes(bytes, length) : bytes;
}

const std::uint8_t* ChunkParser::readBytes(std::int64_t count, std::int64_t offset)
{
    if (offset < 0)
        offset = position;
    if (count < 0 || offset < 0 || offset > fileSize || count > fileSize - offset)
        return nullptr;
    if (!file) // memory mode
    {
        if (!buffer)
            return nullptr;
        position = offset + count;
        return buffer.get() + offset;
    }
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(count, 1))]);
    if (!block || !file->seek(offset) || file->read(block.get(), count) != count)
        return nullptr;
    position = offset + count;
    buffer = std::move(block);
    return buffer.get();
}

std::unique_ptr<std::uint8_t[]> ChunkParser::readBytesCopy(std::int64_t count, std::int64_t offset)
{
    if (offset < 0)
        offset = position;
    if (count < 0 || offset < 0 || offset > fileSize || count > fileSize - offset)
        return nullptr;
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(std::max<std::int64_t>(count, 1))]);
    if (!copy)
        return nullptr;
    if (!file) // memory mode
    {
        if (!buffer)
            return nullptr;
        if (count > 0)
            std::memcpy(copy.get(), buffer.get() + offset, static_cast<std::size_t>(count));
    }
    else if (!file->seek(offset) || file->read(copy.get(), count) != count)
        return nullptr; // streaming reads straight into the caller's block: one chunk in memory
    position = offset + count;
    return copy;
}

bool ChunkParser::parse(J5File* source, int thresholdMiB, std::int64_t size)
{
    messageText[0] = 0;
    hostIsBigEndian = hostBigEndian() ? 1 : 0;
    resumeAt = 0;
    position = 0;
    listDepth = 0;
    overrunChunkId = 0;
    buffer.reset();
    file = source;
    fileSize = size != 0 ? size : (source ? source->size() : 0);
    if (!source || fileSize <= 0 || fileSize >= maxFileLength)
    {
        setMessage("Invalid file length");
        file = nullptr;
        return false;
    }

    if (fileSize < static_cast<std::int64_t>(thresholdMiB) * (std::int64_t{1} << 20))
    {
        std::int64_t length = fileSize;
        buffer = readWholeFile(source, &length, 0);
        if (!buffer)
        {
            setMessage("Invalid file length");
            file = nullptr;
            return false;
        }
        file = nullptr; // memory mode
    }

    bool result = false;
    const std::uint8_t* head = readBytes(8, 0);
    if (head)
    {
        const std::uint32_t container = getCode(head);
        std::int64_t declared = 0, headerLength = 0;
        std::uint32_t formType = 0;
        bool known = true;
        if (container == fourCC("RIFF") || container == fourCC("RF64") || container == fourCC("FORM"))
        {
            fileIsBigEndian = container == fourCC("FORM") ? 1 : 0;
            const std::int32_t formSize = static_cast<std::int32_t>(get32(head + 4));
            const std::uint8_t* type = readBytes(4, 8);
            formType = type ? getCode(type) : 0;
            known = container == fourCC("FORM") ? (formType == fourCC("AIFF") || formType == fourCC("AIFC")) : formType == fourCC("WAVE");
            declared = std::int64_t{formSize} - 4;
            headerLength = 12;
        }
        else if (container == fourCC("riff"))
        {
            fileIsBigEndian = 0;
            const std::uint8_t* rest = readBytes(32, 8);
            known = rest && getCode(rest + 16) == fourCC("wave");
            if (known)
                declared = std::int64_t{static_cast<std::int32_t>(get32(rest + 8))} - 40;
            formType = fourCC("wave");
            headerLength = 40;
        }
        else if (container == fourCC("caff"))
        {
            fileIsBigEndian = 1;
            formType = fourCC("caff");
            declared = fileSize - 8;
            headerLength = 8;
        }
        else
            known = false;

        if (known && walkWholeFile && container != fourCC("FORM"))
            declared = fileSize - headerLength;
        if (known && declared > 0)
        {
            const std::int64_t avail = fileSize - headerLength;
            const std::int64_t count = declared == avail - 4 ? declared + 4 : std::min(declared, avail);
            result = walk(formType, count, headerLength);
        }
    }
    else if (fileSize < 8)
        result = false; // too short for any container: not audio

    buffer.reset();
    file = nullptr;
    return result;
}

bool ChunkParser::walk(std::uint32_t formType, std::int64_t count, std::int64_t start)
{
    const bool caf = formType == fourCC("caff");
    const bool wave64 = formType == fourCC("wave");
    const std::int64_t headerLength = caf ? 12 : wave64 ? 24 : 8;
    std::int64_t at = start;
    if (count < shortestChunk)
        return true;
    for (;;)
    {
        const std::uint8_t* header = readBytes(headerLength, at);
        if (!header)
        {
            setCorrupt();
            return false;
        }
        count -= headerLength;
        const std::uint32_t id = getCode(header);
        std::int64_t size = 0;
        if (caf)
            size = static_cast<std::int32_t>(static_cast<std::uint32_t>(get64(header + 4)));
        else if (wave64)
            size = std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(get64(header + 16)))} - 24;
        else
            size = static_cast<std::int32_t>(get32(header + 4));
        if (size < 0 || size > count)
        {
            overrunChunkId = id;
            setCorrupt();
            return false;
        }
        const std::int64_t dataOffset = at + headerLength;
        position = dataOffset;
        if (!onChunk(formType, id, size, dataOffset))
            return false;
        const std::int64_t padded = caf ? size : wave64 ? (size + 7) & ~std::int64_t{7} : (size + 1) & ~std::int64_t{1};
        if (resumeAt > 0)
        {
            count += dataOffset - resumeAt;
            at = resumeAt;
            resumeAt = 0;
            if (count < shortestChunk)
                return true;
        }
        else
        {
            count -= padded;
            if (count < shortestChunk)
                return true;
            at = dataOffset + padded;
        }
    }
}

bool ChunkParser::onChunk(std::uint32_t formType, std::uint32_t chunkId, std::int64_t chunkSize, std::int64_t dataOffset)
{
    if (chunkId != fourCC("LIST") || formType == fourCC("caff") || formType == fourCC("wave") || chunkSize < 4)
        return true;
    if (listDepth >= maxListDepth)
        return true;
    const std::uint8_t* type = readBytes(4, dataOffset);
    if (!type)
        return true;
    const std::uint32_t listType = getCode(type);
    ++listDepth;
    const bool result = walk(listType, chunkSize - 4, dataOffset + 4);
    --listDepth;
    return result;
}
} // namespace Olvex::J5M
