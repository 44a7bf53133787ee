#pragma once

#include "dsp/blocks/content/J5ContentItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
class Sample;

/** One zone of a sample map: the sample a key and velocity range plays, at what root and tuning. */
struct SampleZone
{
    Sample* item = nullptr;
    std::int32_t rootKey = 60;   ///< MIDI note at which the sample plays at its own pitch
    float tune = 0.0f;           ///< semitones added to the pitch
    float gain = 1.0f;           ///< linear
    std::int32_t reserved = 0;
    std::int8_t loKey = 0, hiKey = 127, loVel = 0, hiVel = 127; ///< inclusive 0..127
    SampleZone* next = nullptr;
};

/** A content item that answers, for a key and a velocity, the zone to play. */
class SampleMap : public J5ContentItem
{
public:
    using J5ContentItem::J5ContentItem;
    /** The zone for key and velocity (0..127), or null. */
    virtual SampleZone* findZone(int key, int velocity) = 0;
};

/** A decoded audio file: frames of 16-bit integers (format 16) or 32-bit floats (format 32),
    interleaved, with root key, tuning, loop, tempo, beat slices and attached metadata. Also the
    one-zone map of itself. Filled by SampleFile; conversions run on the loading thread. */
class Sample : public SampleMap
{
public:
    /** Metadata attached to a sample (the pitch track); an owned list through next. */
    class Metadata
    {
    public:
        explicit Metadata(std::int32_t tag, Metadata* next = nullptr) noexcept : tag(tag), next(next) {}
        /** Destroys the rest of the list too. */
        virtual ~Metadata();

        Metadata(const Metadata&) = delete;
        Metadata& operator=(const Metadata&) = delete;

        /** The bytes to store for this object (tag and size out); the base has none. */
        virtual const void* getPayload(std::int32_t* tagOut, std::int32_t* sizeOut) const;

        std::int32_t tag;
        Metadata* next;
    };

    /** An empty sample for path (null allowed), private unless owner is given. */
    explicit Sample(const char* path, ContentReleaseQueue* owner = nullptr) noexcept;
    ~Sample() override;

    /** The sample's own zone, whatever the key and velocity. */
    SampleZone* findZone(int key, int velocity) override;

    /** "%d bit, %d channel, %d Hz, %.1f sec (%d frames)", then ", %.1f bpm" when the tempo is known. */
    void describe(std::string& text) const;
    [[nodiscard]] std::string describe() const;

    /** The first metadata object with tag, or null. */
    [[nodiscard]] Metadata* findMetadata(std::int32_t tag) const noexcept;
    /** Attaches a stored chunk: "PitA" builds the pitch track (unless one is there; an invalid
        one is dropped); "B3ta" gives the tempo when none is known; other tags are ignored. */
    void addChunk(std::int32_t tag, std::int32_t size, const void* payload, bool swap);

    /** 16-bit and (big-endian) packed 24-bit data to 32-bit floats; other formats unchanged. */
    void convertToFloat();
    /** True for one channel; two float channels are averaged into one; false otherwise. */
    bool toMono();
    /** Linear-interpolation resampling of float data to newRate (Hz). */
    void resample(float newRate);
    /** Cuts float data to maxSeconds with a linear fade over the last fadeSeconds. */
    void truncateWithFade(float maxSeconds, float fadeSeconds);

    /** Adopts a data block of the given format ("16" or "32"), frames and channels; for tests,
        renderers and the reader. */
    void setFrames(std::uint8_t* block, std::int32_t bytes, std::int8_t sampleFormat, std::int32_t frameCount, std::int32_t channelCount);

    /** Frame positions and beats of the slices: sliceCount + 1 entries, the last (frames, beats). */
    struct Slice
    {
        std::int32_t frame = 0;
        float beat = 0.0f;
    };

    float sampleRate = 44100.0f;
    std::int32_t channels = 0;
    std::int32_t frames = 0;
    /** 16 or 32 once read; while reading, the bit depth (negated for little-endian data in a
        big-endian container); 0 until read. */
    std::int8_t format = 0;
    std::uint8_t bitDepth = 0;
    std::int32_t framesNotLoaded = 0;
    std::int32_t loopEnd = 0;    ///< the frame after the last looped one; 0 for none
    std::int32_t loopLength = 0; ///< 0 for none; the loop starts at loopEnd - loopLength
    float loopFraction = 0.0f;
    std::int32_t rootKey = 60;
    float tune = 0.0f;  ///< semitones
    float tempo = 0.0f; ///< beats per minute, 0 when unknown
    std::int32_t sliceCount = 0;
    std::unique_ptr<Slice[]> slices;
    std::int32_t hasMinf = 0;
    std::unique_ptr<std::uint8_t[]> privateChunk;
    std::int32_t privateChunkSize = 0;
    Metadata* metadata = nullptr;
    SampleZone zone;
};

/** Writes sample as a WAV file (through J5WavWriter, so the target is replaced whole or not at
    all): 32-bit float data as float, or as dithered 24-bit PCM with integerOutput; 16-bit data as
    16-bit PCM; an "acid" chunk with the tempo when the sample has beat slices. setPath makes path
    the sample's path. False when the file could not be written completely or the sample holds
    no data of those formats. */
bool writeSampleAsWav(Sample& sample, const char* path, bool setPath, bool integerOutput);
} // namespace Olvex::J5M
