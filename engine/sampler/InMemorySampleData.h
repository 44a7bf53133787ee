#pragma once

#include "engine/sampler/SampleContent.h"
#include "engine/sampler/SampleMetaData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class FileSystem;

namespace Sampler
{
class Engine;
}

/** The frames of one sample in memory, planar: channel c is getNumFrames() contiguous floats
    from getChannel(c). Its metadata gives the counts. Immutable once made; any thread reads it. */
class InMemorySampleData
{
public:
    /** Reads the file the metadata names from fileSystem at once. flags must be 0 and engine
        null (loads through an engine go through its loader instead). Null with error set when
        the file is missing, damaged, or does not hold the metadata's channels and frames. */
    [[nodiscard]] static std::shared_ptr<const InMemorySampleData> create(const SampleMetaDataPtr& metadata, FileSystem& fileSystem,
                                                                   int flags, Sampler::Engine* engine, std::string* error = nullptr);

    /** Planar frames with their metadata; samples holds channels x frames floats. */
    InMemorySampleData(SampleMetaDataPtr metadata, std::vector<float> samples);

    [[nodiscard]] const SampleMetaDataPtr& getMetaData() const noexcept { return metadata; }
    [[nodiscard]] int getNumChannels() const noexcept { return metadata->getNumChannels(); }
    [[nodiscard]] std::int32_t getNumFrames() const noexcept { return metadata->getNumFrames(); }
    /** Channel c's frames; c must be below getNumChannels(). */
    [[nodiscard]] const float* getChannel(int c) const noexcept
    {
        return samples.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(getNumFrames());
    }
    /** The largest absolute sample of channel c. */
    [[nodiscard]] float getPeak(int c) const noexcept;

private:
    SampleMetaDataPtr metadata;
    std::vector<float> samples;
};

using InMemorySampleDataPtr = std::shared_ptr<const InMemorySampleData>;

/** The process-wide cache of loaded sample data, keyed by pack-qualified path (never by the
    metadata's address, which a freed and reused object could share). Weak references only.
    Created on first use through Tolvane::Executionner. */
class InMemorySampleDataRegistry : public WeakSampleCache<const InMemorySampleData>
{
public:
    InMemorySampleDataRegistry() = default;
    /** The process-wide registry, created on first use. Main thread. */
    static InMemorySampleDataRegistry& instance();
};

/** The two process-wide caches, looked up once on the main thread and handed to whatever files
    samples (the loader's worker touches neither: its results are filed on the main thread). */
struct SampleCaches
{
    SampleMetaDataRegistry* metadata = nullptr;
    InMemorySampleDataRegistry* data = nullptr;

    /** Both registries, created if needed. Main thread. */
    [[nodiscard]] static SampleCaches processWide();
};
} // namespace Znt
