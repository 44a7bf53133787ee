#pragma once

// A folder content pack with small WAV, FLAC and ".znts" files of our own, for the sampler tests.

#include "engine/content/PhysicalFileSystem.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/sampler/SampleContent.h"
#include "tests/engine/content/ContentTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace SamplerTest
{
using Znt::Osc::WavetableAudioFile;
using Znt::Osc::WavetableSampleData;

/** channels x frames of a sine per channel (channel c at amplitude 0.5 / (c + 1)). */
inline WavetableSampleData tone(int channels, std::int64_t frames, int rootNote = 60, std::string recordedPath = {})
{
    WavetableSampleData d;
    d.channels = channels;
    d.frames = frames;
    d.rootNote = rootNote;
    d.recordedPath = std::move(recordedPath);
    d.samples.resize(static_cast<std::size_t>(channels * frames));
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            d.samples[static_cast<std::size_t>(c * frames + i)] =
                static_cast<float>(0.5 / (c + 1) * std::sin(0.05 * static_cast<double>(i + 1)));
    return d;
}

inline std::string text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

/** A temporary folder opened as the pack with the given id. */
struct FolderPack
{
    explicit FolderPack(std::string id = {})
        : pack{std::move(id), std::make_shared<Znt::PhysicalFileSystem>(folder.str())}
    {
    }
    void put(const std::string& path, const std::string& data) const { V3Test::writeFile(folder / path, data); }
    void put(const std::string& path, const std::vector<std::uint8_t>& data) const { put(path, text(data)); }
    void remove(const std::string& path) const { std::filesystem::remove(folder / path); }

    V3Test::TempFolder folder;
    Znt::SamplePack pack;
};

/** The offset of a RIFF chunk's id in a WAV image (npos when absent). */
inline std::size_t chunkOffset(const std::string& wav, const char* id)
{
    return wav.find(id, 12);
}

inline void putU32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void putU16(std::string& s, std::size_t at, std::uint16_t v)
{
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8);
}
} // namespace SamplerTest
