#include "WavFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace ZntRender
{
namespace
{
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu));
}

void putTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
} // namespace

bool writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate,
                    WavFormat format, std::string& error)
{
    const std::size_t frames = std::min(left.size(), right.size());
    const std::uint32_t bytesPerSample = format == WavFormat::pcm16 ? 2 : 4;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * 2 * bytesPerSample;
    if (dataBytes > 0xFFFFFFFFull - 64)
    {
        error = "the render is too long for a WAV file";
        return false;
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dataBytes) + 64);
    const bool isFloat = format == WavFormat::float32;
    const std::uint32_t fmtSize = isFloat ? 18 : 16;
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, fmtSize);
    put16(out, isFloat ? 3 : 1);
    put16(out, 2);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(sampleRate) * 2 * bytesPerSample);
    put16(out, static_cast<std::uint16_t>(2 * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(8 * bytesPerSample));
    if (isFloat)
    {
        put16(out, 0);
        // Non-PCM formats carry a fact chunk with the frame count.
        putTag(out, "fact");
        put32(out, 4);
        put32(out, static_cast<std::uint32_t>(frames));
    }
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (std::size_t i = 0; i < frames; ++i)
        for (float x : {left[i], right[i]})
        {
            if (!std::isfinite(x))
                x = 0.0f;
            if (isFloat)
            {
                std::uint32_t bits = 0;
                std::memcpy(&bits, &x, 4);
                put32(out, bits);
            }
            else
            {
                const float clipped = std::clamp(x, -1.0f, 1.0f);
                put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(clipped * 32767.0f))));
            }
        }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
    {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file)
    {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}
} // namespace ZntRender
