#include "engine/sampler/SampleFile.h"

#include "engine/oscillators/WavetableLoader.h"
#include "engine/sampler/SampleReaders.h"

#include <fmt/format.h>

namespace Znt
{
SampleFile::SampleFile(const SamplePack& pack, const std::string& path) : SampleFile(pack, path, SampleMetaDataRegistry::instance())
{
}

SampleFile::SampleFile(const SamplePack& pack, const std::string& path, SampleMetaDataRegistry& registry)
{
    if (error = SamplePaths::refusal(path); !error.empty())
        return;
    const std::string key = SampleMetaData::qualifiedPath(pack.id, path);
    if ((metadata = registry.find(key)))
        return;
    std::unique_ptr<SampleReader> reader;
    if (Osc::WavetableLoader::extension(path) == ".znts")
        reader = std::make_unique<ZntsReader>(pack);
    else
        reader = AutodetectSampleProvider::createReader(pack, path);
    if (!reader)
    {
        error = fmt::format("{}: not a sample file", path);
        return;
    }
    if (!reader->open(path))
    {
        error = reader->getError();
        return;
    }
    const auto& d = reader->getData();
    auto made = SampleMetaData::create(d.channels, d.frames, d.rootNote, d.recordedPath, pack.id, path);
    if (!made)
    {
        error = fmt::format("{}: unusable sample", path);
        return;
    }
    metadata = registry.add(key, made);
}
} // namespace Znt
