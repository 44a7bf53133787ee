#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** The VST 2.4 program and bank records ("CcnK") that carry the engine's state for a host.
    Reading never trusts a size or count field: every read is checked against the data length
    in 64-bit arithmetic before it is made. JUCE-free, so the sanitizer and fuzz builds cover it. */
namespace ZntBridge::FxRecord
{
enum class Kind
{
    programValues, ///< "FxCk": one program as parameter values
    bankValues,    ///< "FxBk": every program as "FxCk" blocks
    bankChunk,     ///< "FBCh": the engine's opaque bank chunk
    programChunk   ///< "FPCh": the engine's opaque program chunk
};

constexpr std::size_t headerSize = 28;
constexpr std::size_t nameFieldSize = 28;
constexpr std::size_t bankReservedSize = 128;
constexpr std::size_t programValuesHeaderSize = headerSize + nameFieldSize;                  ///< 56
constexpr std::size_t bankHeaderSize = headerSize + bankReservedSize;                           ///< 156
constexpr std::size_t bankChunkDataOffset = bankHeaderSize + 4;                                ///< 160
constexpr std::size_t programChunkDataOffset = programValuesHeaderSize + 4;                    ///< 60

/** The common 28-byte header, as read. */
struct Header
{
    Kind kind = Kind::bankChunk;
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t count = 0; ///< parameters ("FxCk") or programs
};

[[nodiscard]] std::uint32_t readBigEndian32(const unsigned char* p) noexcept;
void appendBigEndian32(std::vector<unsigned char>& out, std::uint32_t value);
void appendFloat(std::vector<unsigned char>& out, float value);
[[nodiscard]] float readFloat(const unsigned char* p) noexcept;

/** The header when the data holds at least 28 bytes, a "CcnK" magic (either byte order),
    a format version of at most 1 and one of the four tags (either byte order). */
[[nodiscard]] std::optional<Header> readHeader(const unsigned char* data, std::size_t size) noexcept;

/** A Text[28] field at offset: up to the first zero byte, never past the field or the data. */
[[nodiscard]] std::string readName(const unsigned char* data, std::size_t size, std::size_t offset);

/** The chunk of an "FBCh" or "FPCh" record: empty for a size of 0; nullopt when the size is
    negative or the chunk runs past the data. */
struct ChunkView
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
[[nodiscard]] std::optional<ChunkView> readChunk(const unsigned char* data, std::size_t size, Kind kind) noexcept;

/** The parameter values of an "FxCk" record at offset: nullopt when the count is negative or
    the values run past the data. */
[[nodiscard]] std::optional<std::vector<float>> readProgramValues(const unsigned char* data, std::size_t size,
                                                                  std::size_t offset);

// Writing -----------------------------------------------------------------------------------
void appendHeader(std::vector<unsigned char>& out, Kind kind, std::int32_t pluginId, std::int32_t pluginVersion,
                  std::int32_t count);
/** At most 26 bytes of UTF-8 text (cut at a character boundary), a zero, zero fill to 28. */
void appendName(std::vector<unsigned char>& out, std::string_view name);
/** A complete "FxCk" record. */
void appendProgramValues(std::vector<unsigned char>& out, std::int32_t pluginId, std::int32_t pluginVersion,
                         std::string_view name, const std::vector<float>& values);
[[nodiscard]] std::vector<unsigned char> makeBankChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                                       std::int32_t programs, const std::vector<unsigned char>& chunk);
[[nodiscard]] std::vector<unsigned char> makeProgramChunk(std::int32_t pluginId, std::int32_t pluginVersion,
                                                          std::int32_t programs, std::string_view name,
                                                          const std::vector<unsigned char>& chunk);
} // namespace ZntBridge::FxRecord
