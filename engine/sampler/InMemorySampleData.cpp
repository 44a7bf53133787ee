#include "engine/sampler/InMemorySampleData.h"

#include "engine/content/FileSystem.h"
#include "engine/oscillators/WavetableLoader.h"
#include "engine/sampler/SampleReaders.h"
#include "kernel/Executionner.h"

#include <cmath>
#include <fmt/format.h>

namespace Znt
{
InMemorySampleData::InMemorySampleData(SampleMetaDataPtr m, std::vector<float> s) : metadata(std::move(m)), samples(std::move(s))
{
}

float InMemorySampleData::getPeak(int c) const noexcept
{
    float peak = 0.0f;
    const float* x = getChannel(c);
    for (std::int32_t i = 0; i < getNumFrames(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

std::shared_ptr<const InMemorySampleData> InMemorySampleData::create(const SampleMetaDataPtr& metadata, FileSystem& fileSystem,
                                                                     int flags, Sampler::Engine* engine, std::string* error)
{
    std::string message;
    auto fail = [&](std::string why) -> std::shared_ptr<const InMemorySampleData> {
        if (error != nullptr)
            *error = std::move(why);
        return nullptr;
    };
    if (!metadata)
        return fail("no sample metadata");
    if (flags != 0 || engine != nullptr)
        return fail("only immediate loads are made here");
    auto& cache = InMemorySampleDataRegistry::instance();
    const std::string key = metadata->getQualifiedPath();
    if (auto cached = cache.find(key); cached && cached->getMetaData() == metadata)
        return cached;
    // The caller keeps the file system alive for the call: a non-owning handle on it.
    const SamplePack pack{metadata->getPackId(), std::shared_ptr<FileSystem>(&fileSystem, [](FileSystem*) {})};
    std::unique_ptr<SampleReader> reader;
    if (Osc::WavetableLoader::extension(metadata->getPath()) == ".znts")
        reader = std::make_unique<ZntsReader>(pack);
    else
        reader = AutodetectSampleProvider::createReader(pack, metadata->getPath());
    if (!reader)
        return fail(fmt::format("{}: not a sample file", metadata->getPath()));
    if (!reader->open(metadata->getPath()))
        return fail(reader->getError());
    if (reader->getNumChannels() != metadata->getNumChannels() || reader->getNumFrames() != metadata->getNumFrames())
        return fail(fmt::format("{}: the file no longer matches its metadata", metadata->getPath()));
    auto data = std::make_shared<const InMemorySampleData>(metadata, std::move(reader->getData().samples));
    return cache.add(key, data);
}

InMemorySampleDataRegistry& InMemorySampleDataRegistry::instance()
{
    return *Tolvane::Executionner<InMemorySampleDataRegistry>::instance();
}

SampleCaches SampleCaches::processWide()
{
    return {&SampleMetaDataRegistry::instance(), &InMemorySampleDataRegistry::instance()};
}
} // namespace Znt
