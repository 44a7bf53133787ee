#pragma once

#include "engine/sampler/InMemorySampleData.h"
#include "engine/sampler/SampleContent.h"
#include "engine/sampler/SampleMetaData.h"

#include <string>

namespace Znt
{
/** One sample file of a content pack, by its path: its metadata is the object registered for
    the pack-qualified path, read from the file and registered when absent (".znts" files in
    the engine's own layout, WAV and FLAC by their extension). Holds the metadata only; the
    object itself is usually discarded once the metadata is taken. Main thread. */
class SampleFile
{
public:
    /** Looks path up in pack (and the process-wide metadata registry). An empty path, a refused
        one, an unknown extension or an unreadable file gives null metadata and a reason. */
    SampleFile(const SamplePack& pack, const std::string& path);
    /** As above with explicit caches (tests, tools). */
    SampleFile(const SamplePack& pack, const std::string& path, SampleMetaDataRegistry& registry);

    /** The registered metadata, or null. */
    [[nodiscard]] const SampleMetaDataPtr& getMetaData() const noexcept { return metadata; }
    /** Why there is no metadata ("" when there is). */
    [[nodiscard]] const std::string& getError() const noexcept { return error; }

private:
    SampleMetaDataPtr metadata;
    std::string error;
};
} // namespace Znt
