#pragma once

#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/blocks/content/Sample.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Fills a Sample from a WAV (RIFF, RF64), Wave64, AIFF, AIFC or CAF file: format, audio data
    (as 16-bit integers or 32-bit floats), root key, tuning, loops, markers, tempo and slices, and
    the private "Kpaf" chunk with its pitch track.

    A false result with an empty message means "not an audio file"; with a message, the file was
    audio but refused ("Unsupported format (%d)", "Unsupported bit depth (%d)", "Unsupported data
    format (%4.4s)", "Unknown data format", "Unsupported Ravelform file", "Invalid file length",
    "File is corrupt"). A refused file leaves the sample without data. "File is corrupt" keeps
    what was read before the damage. Every field is checked against its chunk: a field outside it
    stops the walk with "File is corrupt"; frame counts never exceed the data present. */
class SampleFile : public ChunkParser
{
public:
    SampleFile() = default;
    ~SampleFile() override;

    /** Reads file into sample. thresholdMiB: files below it are read whole; size 0 asks the file;
        without acceptFloat 32- and 64-bit data are refused; previewSeconds above 0 keeps only
        that many seconds. True when the sample holds audio. Never throws. */
    bool read(Sample* sample, J5File* file, int thresholdMiB, std::int64_t size, bool acceptFloat, float previewSeconds);

    bool onChunk(std::uint32_t formType, std::uint32_t chunkId, std::int64_t chunkSize, std::int64_t dataOffset) override;
    /** Converts size bytes of audio data at the read position. */
    virtual bool readData(std::int64_t size);

protected:
    /** Checks the bytes and the format once the data chunk is found; the frame count to read
        (limited to the data present and the preview), or -1 after writing the refusal. */
    std::int64_t prepareData(std::int64_t size);

    bool readFormat(const std::uint8_t* p, std::int64_t size);
    bool readSampler(const std::uint8_t* p, std::int64_t size);
    bool readAcid(const std::uint8_t* p, std::int64_t size);
    bool readCommon(const std::uint8_t* p, std::int64_t size, bool aifc);
    bool readInstrument(const std::uint8_t* p, std::int64_t size);
    bool readBeats(const std::uint8_t* p, std::int64_t size);
    bool readTransients(const std::uint8_t* p, std::int64_t size);
    bool readDescription(const std::uint8_t* p, std::int64_t size);
    bool readCafInstrument(const std::uint8_t* p, std::int64_t size);
    bool readCafMarkers(const std::uint8_t* p, std::int64_t size);
    bool readPrivate(const std::uint8_t* p, std::int64_t size);
    void resolveMarkers();
    bool finishSample();
    /** Whether the walk left audio to use (the data itself, or for the later reader its place). */
    [[nodiscard]] virtual bool holdsAudio() const noexcept;

    Sample* sample = nullptr;
    std::unique_ptr<std::uint8_t[]> markChunk;
    std::int64_t markChunkSize = 0;
    std::uint16_t sustainBeginMarker = 0;
    std::uint16_t sustainEndMarker = 0;
    float beats = 0.0f;
    std::int32_t acceptFloat = 1;
    float previewSeconds = 0.0f;
    /** Bit depth of the data while reading; negative for little-endian data in a big-endian
        container (kept here, as it need not fit the sample's format byte). */
    int depth = 0;
    /** The frame count the container declares (AIFF "COMM"), -1 when it declares none. */
    std::int64_t declaredFrames = -1;
    bool wavContainer = false;
    /** Set once audio data was taken: later format chunks would no longer describe it. */
    bool dataTaken = false;
};

/** A reader that only records where the audio data lies (offset and size in the file) and how
    its bytes are ordered, for callers that copy the data themselves. */
class SampleFileReadDataLater : public SampleFile
{
public:
    bool readData(std::int64_t size) override;

protected:
    [[nodiscard]] bool holdsAudio() const noexcept override { return dataSize > 0; }

public:
    std::int64_t dataOffset = 0;
    std::int64_t dataSize = 0;
    /** 24-bit data: whether it is big-endian; other depths: whether its bytes must be swapped. */
    std::uint8_t dataByteOrderFlag = 0;
};
} // namespace Olvex::J5M
