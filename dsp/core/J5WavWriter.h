#pragma once

#include "dsp/core/J5File.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Olvex::J5M
{
/** What a WAV file holds: rate, depth and channels, and which form of format chunk. */
struct J5WavFormat
{
    std::int32_t sampleRate = 44100; ///< Hz
    std::int32_t bits = 16;          ///< 16 or 24 (PCM), 32 (IEEE float)
    std::int32_t channels = 1;
    /** An 18-byte "fmt " chunk (extension size 0) followed by a "fact" chunk holding the frame
        count, as non-PCM files often carry; otherwise the 16-byte chunk alone. */
    bool factChunk = false;
};

/** The bytes in front of the sample data: "RIFF" and its size, "WAVE", the "fmt " chunk, the
    optional "fact" chunk, "data" and dataBytes. The RIFF size counts this header and dataBytes.
    The project's one layout of these chunks: every WAV writer builds its header here. */
std::vector<std::uint8_t> makeWavHeader(const J5WavFormat& format, std::uint32_t dataBytes);

/** The 32-byte "acid" chunk: flags 5, root 0, meter 4/4, tempo in beats per minute. */
std::vector<std::uint8_t> makeAcidChunk(float tempo);

/** Streaming WAV writer: "RIFF"/"WAVE", a 16-byte "fmt " chunk (format 3 for 32-bit data, 1
    otherwise), one "data" chunk the caller writes, an optional "acid" chunk. All numbers
    little-endian.

    The file is written whole or not at all: the bytes go to a temporary file in the target's
    folder (through the file factory) that finish() renames over the target only when every write,
    header included, succeeded; otherwise the temporary file is removed and the target stays as it
    was. A writer destroyed without finish() removes its temporary file too. The target is chosen
    as every atomic write chooses it (Tolvane::resolveAtomicWriteTarget): a symbolic link keeps
    pointing at the new file, and a device is written in place, never replaced by a file. A FIFO
    or socket is refused at once (open fails). */
class J5WavWriter
{
public:
    J5WavWriter() = default;
    ~J5WavWriter();

    J5WavWriter(const J5WavWriter&) = delete;
    J5WavWriter& operator=(const J5WavWriter&) = delete;

    /** Opens the temporary file and writes the first 36 bytes (through the fmt chunk). rate in
        Hz, bits 16, 24 or 32. False when the file cannot be opened or the header write fails. */
    bool open(const char* path, std::int32_t sampleRate, std::int32_t bits, std::int32_t channels);
    /** The same with the form of the format chunk chosen (the first 36 bytes, or 50 with "fact"). */
    bool open(const char* path, const J5WavFormat& format);
    [[nodiscard]] bool isOpen() const noexcept { return file != nullptr; }

    /** A "data" header of 2 x count bytes, then the values as given. */
    bool writeData16(const std::int16_t* data, std::int64_t count);
    /** A "data" header of 4 x count bytes, then the values as given. */
    bool writeData32(const void* data, std::int64_t count);
    /** A "data" header of 3 x count bytes, then the floats as dithered 24-bit values and a pad
        byte when count is odd. Converts in blocks, so it needs no buffer of the whole data. */
    bool writeData24(const float* data, std::int64_t count);
    /** A "data" header of 3 x count bytes, then the packed bytes and a pad byte when count is odd. */
    bool writeData24Packed(const std::uint8_t* bytes, std::int64_t count);
    /** Starts a data chunk whose size is not known yet: finish() writes it (and the frame count
        of a "fact" chunk). Then writeRaw appends the sample bytes. */
    bool beginData();
    bool writeRaw(const void* bytes, std::int64_t count);
    /** The 32-byte "acid" chunk: flags 5, root 0, meter 4/4, tempo in beats per minute. */
    bool writeAcidChunk(float tempo);
    /** Writes the RIFF size, closes and puts the file in place. True when every write succeeded
        and the rename worked; the writer is closed afterwards either way. */
    bool finish();

    /** Where the bytes go until finish(); empty for a device written in place. */
    [[nodiscard]] const std::string& temporaryPath() const noexcept { return tempPath; }

private:
    bool put(const void* bytes, std::int64_t count);
    bool putDataHeader(std::int64_t byteCount);
    void abandon();

    std::unique_ptr<J5File> file;
    std::string targetPath;
    std::string tempPath;
    J5WavFormat layout;
    std::int64_t dataSizeAt = -1; ///< offset of the size of a data chunk begun with beginData
    std::int64_t dataBytes = 0;
    bool ok = false;
};
} // namespace Olvex::J5M
