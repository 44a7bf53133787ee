#pragma once

// Test content for the Sampler: a 16-bit mono WAV of a looped sine with a root key, written into
// the tests' temporary folder.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SamplerContent
{
inline std::filesystem::path tempFolder()
{
    const char* base = std::getenv("V3_TEST_TMP");
    std::filesystem::path p = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    p /= "sampler-content";
    std::filesystem::create_directories(p);
    return p;
}

inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

/** A looped sine of `cycles` whole cycles at hz (rate / hz x cycles frames, looped whole), root
    key rootKey; answers the path. */
inline std::string writeSineWav(const std::string& name, int rootKey, double hz = 220.0, int cycles = 11,
                                double rate = 48000.0, double amplitude = 0.9)
{
    const auto frames = static_cast<std::uint32_t>(std::lround(rate / hz * cycles));
    std::vector<std::uint8_t> fmt, smpl, data, riff;
    put16(fmt, 1);
    put16(fmt, 1);
    put32(fmt, static_cast<std::uint32_t>(rate));
    put32(fmt, static_cast<std::uint32_t>(rate) * 2);
    put16(fmt, 2);
    put16(fmt, 16);
    for (std::uint32_t i = 0; i < 7; ++i)
        put32(smpl, i == 3 ? static_cast<std::uint32_t>(rootKey) : 0u); // manufacturer .. SMPTE offset
    put32(smpl, 1);                                                      // one loop
    put32(smpl, 0);                                                      // sampler data
    put32(smpl, 0);          // cue id
    put32(smpl, 0);          // forward
    put32(smpl, 0);          // start
    put32(smpl, frames - 1); // end, inclusive
    put32(smpl, 0);
    put32(smpl, 0);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate);
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
    }
    auto chunk = [&](const char* id, const std::vector<std::uint8_t>& body) {
        riff.insert(riff.end(), id, id + 4);
        put32(riff, static_cast<std::uint32_t>(body.size()));
        riff.insert(riff.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    riff = {'W', 'A', 'V', 'E'};
    chunk("fmt ", fmt);
    chunk("smpl", smpl);
    chunk("data", data);
    put32(file, static_cast<std::uint32_t>(riff.size()));
    file.insert(file.end(), riff.begin(), riff.end());
    const std::string path = (tempFolder() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}
} // namespace SamplerContent
