#pragma once

#include "dsp/core/J5File.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A four-character code packed with the first character in the highest byte ('RIFF'). */
constexpr std::uint32_t fourCC(const char (&code)[5]) noexcept
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
           | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

/** Walks the chunks of RIFF, RF64 and Wave64 (little-endian) and FORM and CAF (big-endian)
    containers and hands each chunk to onChunk. Files below the threshold are read whole into
    memory; larger ones are read header by header, and handlers read the payloads they need, so
    streaming holds at most one chunk. The first error stays in message(): "Invalid file length",
    "File is corrupt". An unknown container or form type gives false with an empty message.

    Offsets and sizes are 64-bit inside; a file of 2 GiB or more is refused with "Invalid file
    length", since the containers' sizes are 32-bit. Every read is checked against the file. */
class ChunkParser
{
public:
    ChunkParser() = default;
    virtual ~ChunkParser();

    ChunkParser(const ChunkParser&) = delete;
    ChunkParser& operator=(const ChunkParser&) = delete;

    /** Walks file. thresholdMiB: files below it are read whole. size 0 asks the file. True when
        the walk ended normally. The file stays the caller's. */
    virtual bool parse(J5File* file, int thresholdMiB, std::int64_t size);

    /** One chunk, its data at dataOffset (the read position is there). False stops the walk.
        The base descends into "LIST" chunks (not inside "caff" and "wave" forms) and skips the rest. */
    virtual bool onChunk(std::uint32_t formType, std::uint32_t chunkId, std::int64_t chunkSize, std::int64_t dataOffset);

    [[nodiscard]] const char* message() const noexcept { return messageText; }
    [[nodiscard]] bool hasMessage() const noexcept { return messageText[0] != 0; }
    [[nodiscard]] bool isStreaming() const noexcept { return file != nullptr; }
    [[nodiscard]] bool isFileBigEndian() const noexcept { return fileIsBigEndian != 0; }

    /** LIST chunks nest at most this deep; deeper ones are skipped (a hostile file could nest
        them until the stack runs out). */
    static constexpr int maxListDepth = 8;
    /** The containers' sizes are 32-bit: files of this length or more are refused. */
    static constexpr std::int64_t maxFileLength = std::int64_t{1} << 31;

protected:
    /** count bytes at offset (at the read position when offset < 0); the read position moves
        behind them. The pointer stays valid until the next read (memory mode: until parse ends).
        Null, and the position unchanged, when the bytes are not all in the file. */
    const std::uint8_t* readBytes(std::int64_t count, std::int64_t offset = -1);
    /** The same bytes as a block the caller owns. */
    std::unique_ptr<std::uint8_t[]> readBytesCopy(std::int64_t count, std::int64_t offset = -1);

    /** Writes text (printf) unless a message is there already. */
    void setMessage(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    /** Overwrites the message. */
    void replaceMessage(const char* text) noexcept;
    void setCorrupt() noexcept { setMessage("File is corrupt"); }

    /** Values in the container's byte order, from unaligned bytes. */
    [[nodiscard]] std::uint16_t get16(const std::uint8_t* p) const noexcept;
    [[nodiscard]] std::uint32_t get32(const std::uint8_t* p) const noexcept;
    [[nodiscard]] std::uint64_t get64(const std::uint8_t* p) const noexcept;
    [[nodiscard]] static std::uint32_t getCode(const std::uint8_t* p) noexcept;

    /** Reverse in place when the host is little-endian / big-endian / always; return bytes. */
    std::uint8_t* bigEndianToHost(std::uint8_t* bytes, int length) const noexcept;
    std::uint8_t* littleEndianToHost(std::uint8_t* bytes, int length) const noexcept;
    static std::uint8_t* reverseBytes(std::uint8_t* bytes, int length) noexcept;

    /** Walks a RIFF form to the end of the file whatever its size field says (for readers that
        always ignored that field). */
    bool walkWholeFile = false;
    /** The walk ends once fewer bytes than this are left: a chunk header and one byte. A reader
        that also takes a final empty chunk sets 8. */
    std::int64_t shortestChunk = 9;
    /** The chunk whose size ran past its container when the walk stopped as corrupt, else 0. */
    std::uint32_t overrunChunkId = 0;

    char messageText[32] = {};
    std::uint8_t fileIsBigEndian = 0;
    std::uint8_t hostIsBigEndian = 0;
    J5File* file = nullptr;
    /** Absolute offset at which a handler asks the walk to continue; 0 when unused. */
    std::int64_t resumeAt = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int64_t position = 0;
    std::int64_t fileSize = 0;

private:
    bool walk(std::uint32_t formType, std::int64_t count, std::int64_t start);

    int listDepth = 0;
};
} // namespace Olvex::J5M
