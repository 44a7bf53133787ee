#include "engine/sampler/SampleReaders.h"

#include "engine/oscillators/WavetableLoader.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace Znt
{
// Readers ----

bool SampleReader::open(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!SamplePaths::readFile(pack, path, bytes, error))
        return false;
    if (!openBytes(bytes))
    {
        error = fmt::format("{}: {}", path, error);
        return false;
    }
    return true;
}

bool SampleReader::openBytes(std::span<const std::uint8_t> bytes)
{
    data = {};
    position = 0;
    error.clear();
    if (!decode(bytes))
    {
        data = {};
        if (error.empty())
            error = "unreadable audio";
        return false;
    }
    // Counts are int32 from here on; the limits keep them far below that, this keeps it so.
    if (data.channels < 1 || data.channels > limits.maxChannels || data.frames < 1 ||
        data.frames * data.channels > limits.maxSamples ||
        data.samples.size() != static_cast<std::size_t>(data.frames * data.channels))
    {
        error = fmt::format("header disagrees with the data ({} channels, {} frames)", data.channels, data.frames);
        data = {};
        return false;
    }
    return true;
}

std::int32_t SampleReader::read(float* out, std::int32_t frames) noexcept
{
    const std::int32_t total = getNumFrames();
    const std::int32_t n = std::clamp(std::min(frames, total - position), 0, total);
    const int channels = data.channels;
    for (std::int32_t f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(f) * channels + c] = data.channel(c)[position + f];
    position += n;
    return n;
}

bool WavReader::decode(std::span<const std::uint8_t> bytes)
{
    return Osc::WavetableAudioFile::readWav(bytes, data, error, limits);
}

bool FlacReader::decode(std::span<const std::uint8_t> bytes)
{
    return Osc::WavetableAudioFile::readFlac(bytes, data, error, limits);
}

bool ZntsReader::decode(std::span<const std::uint8_t> bytes)
{
    return Osc::WavetableAudioFile::readZnts(bytes, data, error, limits);
}

// Provider ----

AutodetectSampleProvider::Kind AutodetectSampleProvider::kindOf(std::string_view path) noexcept
{
    const std::string_view ext = Osc::WavetableLoader::extension(path);
    if (ext == ".wav" || ext == ".WAV")
        return Kind::wav;
    if (ext == ".flac" || ext == ".FLAC")
        return Kind::flac;
    return Kind::none;
}

std::unique_ptr<SampleReader> AutodetectSampleProvider::createReader(const SamplePack& pack, std::string_view path,
                                                                     SampleReadLimits limits)
{
    switch (kindOf(path))
    {
    case Kind::wav: return std::make_unique<WavReader>(pack, limits);
    case Kind::flac: return std::make_unique<FlacReader>(pack, limits);
    case Kind::none: break;
    }
    return nullptr;
}

bool AutodetectSampleProvider::decode(const SamplePack& pack, const std::string& path, Decoded& out, std::string& error,
                                      SampleReadLimits limits)
{
    out = {};
    if (error = SamplePaths::refusal(path); !error.empty())
        return false;
    auto reader = createReader(pack, path, limits);
    if (!reader)
    {
        error = fmt::format("{}: not a WAV or FLAC file", path);
        return false;
    }
    if (!reader->open(path))
    {
        error = reader->getError();
        return false;
    }
    auto& d = reader->getData();
    out.metadata = SampleMetaData::create(d.channels, d.frames, d.rootNote, d.recordedPath, pack.id, path);
    if (!out.metadata)
    {
        error = fmt::format("{}: unusable sample ({} channels, {} frames)", path, d.channels, d.frames);
        return false;
    }
    out.samples = std::move(d.samples);
    return true;
}

InMemorySampleDataPtr AutodetectSampleProvider::file(Decoded decoded, const SampleCaches& caches)
{
    if (!decoded.metadata)
        return nullptr;
    const std::string key = decoded.metadata->getQualifiedPath();
    if (caches.data != nullptr)
        if (auto cached = caches.data->find(key))
            return cached;
    SampleMetaDataPtr metadata = decoded.metadata;
    if (caches.metadata != nullptr)
    {
        // A registered object that disagrees with the file (it changed on disk) is not reused.
        auto registered = caches.metadata->add(key, metadata);
        if (registered->getNumChannels() == metadata->getNumChannels() &&
            registered->getNumFrames() == metadata->getNumFrames())
            metadata = std::move(registered);
    }
    auto data = std::make_shared<const InMemorySampleData>(std::move(metadata), std::move(decoded.samples));
    return caches.data != nullptr ? caches.data->add(key, data) : data;
}

InMemorySampleDataPtr AutodetectSampleProvider::load(const SamplePack& pack, const std::string& path, std::string& error,
                                                     const SampleCaches& caches)
{
    error.clear();
    if (caches.data != nullptr && SamplePaths::refusal(path).empty())
        if (auto cached = caches.data->find(SampleMetaData::qualifiedPath(pack.id, path)))
            return cached;
    Decoded decoded;
    if (!decode(pack, path, decoded, error))
        return nullptr;
    return file(std::move(decoded), caches);
}
} // namespace Znt
