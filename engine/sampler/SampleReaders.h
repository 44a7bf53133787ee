#pragma once

#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/sampler/InMemorySampleData.h"
#include "engine/sampler/SampleContent.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Znt
{
/** Bounds every sample reader applies before it allocates (the wavetable readers' limits). */
using SampleReadLimits = Osc::WavetableReadLimits;

/** A reader of one kind of audio file in a content pack: open, then the counts, then read
    interleaved frames from the start. Decoding is the wavetable readers' (WavetableAudioFile),
    bounded by SampleReadLimits; every failure leaves a one-line reason in getError(). */
class SampleReader
{
public:
    SampleReader(SamplePack pack, SampleReadLimits limits) : pack(std::move(pack)), limits(limits) {}
    virtual ~SampleReader() = default;

    /** Reads and decodes path of the pack; false with getError() on a refused path, a missing
        or damaged file, or one over the limits. */
    bool open(const std::string& path);
    /** Decodes bytes already read (fuzzing, tools). */
    bool openBytes(std::span<const std::uint8_t> bytes);

    [[nodiscard]] int getNumChannels() const noexcept { return data.channels; }
    [[nodiscard]] std::int32_t getNumFrames() const noexcept { return static_cast<std::int32_t>(data.frames); }
    /** Copies up to frames frames, interleaved, into out (frames x channels floats), from where
        the last read stopped; returns the frames copied (0 at the end or before open). */
    std::int32_t read(float* out, std::int32_t frames) noexcept;
    [[nodiscard]] const std::string& getError() const noexcept { return error; }
    /** The decoded file (planar), for the provider that keeps it whole. */
    [[nodiscard]] Osc::WavetableSampleData& getData() noexcept { return data; }

protected:
    virtual bool decode(std::span<const std::uint8_t> bytes) = 0;

    SamplePack pack;
    SampleReadLimits limits;
    Osc::WavetableSampleData data;
    std::string error;
    std::int32_t position = 0;
};

/** RIFF WAVE: PCM 8/16/24/32-bit and float. */
class WavReader : public SampleReader
{
public:
    explicit WavReader(SamplePack pack = {}, SampleReadLimits limits = {}) : SampleReader(std::move(pack), limits) {}

protected:
    bool decode(std::span<const std::uint8_t> bytes) override;
};

/** FLAC, native or in Ogg. */
class FlacReader : public SampleReader
{
public:
    explicit FlacReader(SamplePack pack = {}, SampleReadLimits limits = {}) : SampleReader(std::move(pack), limits) {}

protected:
    bool decode(std::span<const std::uint8_t> bytes) override;
};

/** The engine's own ".znts" sample file (layout in WavetableAudioFile.h): root note and
    recorded path come from its header. */
class ZntsReader : public SampleReader
{
public:
    explicit ZntsReader(SamplePack pack = {}, SampleReadLimits limits = {}) : SampleReader(std::move(pack), limits) {}

protected:
    bool decode(std::span<const std::uint8_t> bytes) override;
};

/** Loads plain audio by the exact-case extension of its path: ".wav" and ".WAV" through
    WavReader, ".flac" and ".FLAC" through FlacReader, anything else nothing. */
class AutodetectSampleProvider
{
public:
    enum class Kind
    {
        wav,
        flac,
        none,
    };
    /** The reader path goes to. */
    [[nodiscard]] static Kind kindOf(std::string_view path) noexcept;
    /** A reader for path over pack, or null for another extension. */
    [[nodiscard]] static std::unique_ptr<SampleReader> createReader(const SamplePack& pack, std::string_view path,
                                                                   SampleReadLimits limits = {});

    /** A sample read but not yet filed: new (unregistered) metadata and planar frames. */
    struct Decoded
    {
        SampleMetaDataPtr metadata;
        std::vector<float> samples;
    };

    /** Reads path of pack without touching any cache (any thread): false with error on a
        refused path, an unknown extension, a missing, damaged or oversized file. */
    static bool decode(const SamplePack& pack, const std::string& path, Decoded& out, std::string& error,
                       SampleReadLimits limits = {});

    /** The sample data of path in pack: from the cache while someone holds it, else read and
        filed (its metadata registered too, or the registered one taken). Null with error when
        nothing could be read. Main thread. */
    [[nodiscard]] static InMemorySampleDataPtr load(const SamplePack& pack, const std::string& path, std::string& error,
                                                    const SampleCaches& caches);
    [[nodiscard]] static InMemorySampleDataPtr load(const SamplePack& pack, const std::string& path, std::string& error)
    {
        return load(pack, path, error, SampleCaches::processWide());
    }
    [[nodiscard]] static InMemorySampleDataPtr load(const SamplePack& pack, const std::string& path)
    {
        std::string ignored;
        return load(pack, path, ignored);
    }

    /** Files a decoded sample into the caches: the cached data when one is live, else new data
        over the registered metadata (or decoded's, now registered). Main thread. */
    [[nodiscard]] static InMemorySampleDataPtr file(Decoded decoded, const SampleCaches& caches);
};
} // namespace Znt
