// The sampler's path handling: the input's first line is a content path as a preset or script
// would give it (pack prefix, dots, slashes, NUL bytes), the rest the bytes of a file the pack
// holds. The provider and the sample file resolve the path in a scratch folder pack; nothing
// outside the pack may ever load, and whatever loads must be consistent.

#include "engine/content/PhysicalFileSystem.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/sampler/SampleFile.h"
#include "engine/sampler/SampleReaders.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace
{
struct Pack
{
    Pack()
    {
        const std::string base = V3Fuzz::scratchPath("-samples");
        root = base + "/pack";
        std::filesystem::create_directories(root + "/samples");
        // A readable file inside the pack and one beside it that no path may reach.
        Znt::Osc::WavetableSampleData d;
        d.channels = 1;
        d.frames = 16;
        d.samples.assign(16, 0.25f);
        const auto wav = Znt::Osc::WavetableAudioFile::writeWav(d, Znt::Osc::WavetableAudioFile::WavEncoding::pcm16);
        V3Fuzz::writeScratch(root + "/samples/ok.wav", wav.data(), wav.size());
        V3Fuzz::writeScratch(base + "/outside.wav", wav.data(), wav.size());
        pack.fileSystem = std::make_shared<Znt::PhysicalFileSystem>(root);
    }
    std::string root;
    Znt::SamplePack pack;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Pack p;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t newline = input.find('\n');
    std::string path = input.substr(0, std::min(newline, std::size_t{512}));
    const std::string content = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    for (const char* name : {"/samples/in.wav", "/samples/in.flac", "/samples/in.znts"})
        V3Fuzz::writeScratch(p.root + name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());

    Znt::SamplePack pack = p.pack;
    Znt::SamplePaths::splitPackPrefix(path, pack.id);
    const bool safe = Znt::SamplePaths::refusal(path).empty();

    Znt::SampleMetaDataRegistry metadata;
    Znt::InMemorySampleDataRegistry data;
    Znt::SampleReadLimits limits;
    limits.maxSamples = std::int64_t{1} << 18;
    std::string error;
    Znt::AutodetectSampleProvider::Decoded decoded;
    if (Znt::AutodetectSampleProvider::decode(pack, path, decoded, error, limits))
    {
        const auto& m = *decoded.metadata;
        if (!safe || path.find("outside") != std::string::npos || m.getPath() != path || m.getPackId() != pack.id ||
            decoded.samples.size() != static_cast<std::size_t>(m.getNumChannels()) * static_cast<std::size_t>(m.getNumFrames()))
            __builtin_trap();
        const auto filed = Znt::AutodetectSampleProvider::file(std::move(decoded), {&metadata, &data});
        if (!filed || data.find(m.getQualifiedPath()) != filed)
            __builtin_trap();
    }
    else if (error.empty())
        __builtin_trap();

    const Znt::SampleFile file(pack, path, metadata);
    if (file.getMetaData() != nullptr && (!safe || path.find("outside") != std::string::npos))
        __builtin_trap();
    if (file.getMetaData() == nullptr && file.getError().empty())
        __builtin_trap();
    return 0;
}
