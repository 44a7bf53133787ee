#include "WavFileWriter.h"

#include "dsp/core/J5WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

std::uint32_t bytesPerSample(WavFormat format)
{
    return format == WavFormat::pcm16 ? 2 : 4;
}

/** The header of a file of frames stereo frames; its size does not depend on frames. Float files
    carry the 18-byte format chunk and a "fact" chunk with the frame count. */
std::vector<std::uint8_t> makeHeader(WavFormat format, int sampleRate, std::uint64_t frames)
{
    const bool isFloat = format == WavFormat::float32;
    const std::uint32_t sampleBytes = bytesPerSample(format);
    const Olvex::J5M::J5WavFormat layout{sampleRate, static_cast<std::int32_t>(8 * sampleBytes), 2, isFloat};
    return Olvex::J5M::makeWavHeader(layout, static_cast<std::uint32_t>(frames * 2 * sampleBytes));
}

// The RIFF sizes are 32-bit; the header and its chunks take less than 64 bytes.
constexpr std::uint64_t maxDataBytes = 0xFFFFFFFFull - 64;
} // namespace

WavStreamWriter::WavStreamWriter(const std::string& path, int sampleRate, WavFormat format)
    : file(path), format(format), sampleRate(sampleRate)
{
    const std::vector<std::uint8_t> header = makeHeader(format, sampleRate, 0);
    file.write(header.data(), header.size());
}

bool WavStreamWriter::write(const float* left, const float* right, std::size_t count)
{
    if (!isOpen())
        return false;
    const std::uint32_t sampleBytes = bytesPerSample(format);
    if ((frames + count) * 2 * sampleBytes > maxDataBytes)
    {
        failure = "the render is too long for a WAV file " + file.targetPath();
        file.discard();
        return false;
    }
    buffer.clear();
    for (std::size_t i = 0; i < count; ++i)
        for (float x : {left[i], right[i]})
        {
            if (!std::isfinite(x))
                x = 0.0f;
            if (format == WavFormat::float32)
            {
                std::uint32_t bits = 0;
                std::memcpy(&bits, &x, 4);
                put32(buffer, bits);
            }
            else
            {
                const float clipped = std::clamp(x, -1.0f, 1.0f);
                put16(buffer, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(clipped * 32767.0f))));
            }
        }
    if (!file.write(buffer.data(), buffer.size()))
        return false;
    frames += count;
    return true;
}

bool WavStreamWriter::finish()
{
    if (!isOpen())
    {
        file.discard();
        return false;
    }
    const std::vector<std::uint8_t> header = makeHeader(format, sampleRate, frames);
    return file.writeAt(0, header.data(), header.size()) && file.commit();
}

bool writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int sampleRate,
                    WavFormat format, std::string& error)
{
    WavStreamWriter writer(path, sampleRate, format);
    const std::size_t frames = std::min(left.size(), right.size());
    if (!writer.write(left.data(), right.data(), frames) || !writer.finish())
    {
        error = writer.error();
        return false;
    }
    return true;
}
} // namespace ZntRender
