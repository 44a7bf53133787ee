#pragma once

// Generated content for the granular synth's tests: a content folder with "list.txt" naming a
// sine and a noise burst, and the two WAV files (16-bit PCM), in the tests' temporary folder.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace GranularContent
{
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

/** Writes interleaved samples (-1..1) as a 16-bit WAV with a root key. */
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& samples, int channels, int rate, int rootKey)
{
    std::vector<std::uint8_t> fmt, smpl, data, riff{'W', 'A', 'V', 'E'};
    put16(fmt, 1);
    put16(fmt, static_cast<std::uint16_t>(channels));
    put32(fmt, static_cast<std::uint32_t>(rate));
    put32(fmt, static_cast<std::uint32_t>(rate * channels * 2));
    put16(fmt, static_cast<std::uint16_t>(channels * 2));
    put16(fmt, 16);
    for (int i = 0; i < 9; ++i)
        put32(smpl, i == 3 ? static_cast<std::uint32_t>(rootKey) : 0u); // no loops
    for (const float s : samples)
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0f))));
    const auto chunk = [&](const char* id, const std::vector<std::uint8_t>& body) {
        riff.insert(riff.end(), id, id + 4);
        put32(riff, static_cast<std::uint32_t>(body.size()));
        riff.insert(riff.end(), body.begin(), body.end());
    };
    chunk("fmt ", fmt);
    chunk("smpl", smpl);
    chunk("data", data);
    std::vector<std::uint8_t> file{'R', 'I', 'F', 'F'};
    put32(file, static_cast<std::uint32_t>(riff.size()));
    file.insert(file.end(), riff.begin(), riff.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

/** Peaks of the generated files, as written (16-bit rounding aside). */
constexpr float sinePeak = 0.8f;
constexpr float noisePeak = 0.5f;

/** The content folder: "list.txt" = "sine|noise", "sine.wav" (mono, 48 kHz, 0.5 s of 220 Hz,
    root key 57), "noise.wav" (stereo, 48 kHz, a 0.25 s burst), and, not listed, "short.wav"
    (mono, 1000 frames) and "cycle.wav" (a 256-frame sine period repeated). withList false leaves "list.txt" out. Answers the folder. */
inline std::string makeFolder(const std::string& name, bool withList = true)
{
    const char* base = std::getenv("V3_TEST_TMP");
    std::filesystem::path folder = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    folder /= "granular-" + name + "-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const int rate = 48000;
    std::vector<float> sine(rate / 2);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = sinePeak * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 220.0 * static_cast<double>(i) / rate));
    writeWav(folder / "sine.wav", sine, 1, rate, 57);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-noisePeak, noisePeak);
    std::vector<float> noise(2 * rate / 4);
    for (float& s : noise)
        s = dist(gen);
    noise[10] = noisePeak;
    writeWav(folder / "noise.wav", noise, 2, rate, 60);
    writeWav(folder / "short.wav", std::vector<float>(sine.begin(), sine.begin() + 1000), 1, rate, 57);
    // 16 periods of 256 frames at 56320 Hz: 220 Hz at its root key, and every 1024 frames that
    // an Oscillator grain reads end where they began.
    std::vector<float> cycle(4096);
    for (std::size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = sinePeak * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * static_cast<double>(i) / 256.0));
    writeWav(folder / "cycle.wav", cycle, 1, 56320, 57);
    if (withList)
        std::ofstream(folder / "list.txt") << "sine|noise\n";
    return folder.string();
}
} // namespace GranularContent
