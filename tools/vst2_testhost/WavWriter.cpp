#include "WavWriter.h"

#include "dsp/core/J5WavWriter.h"
#include "platform/base/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace V3TestHost
{
namespace
{
void put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
} // namespace

bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate, int bits,
              std::string& error)
{
    if (bits != 16 && bits != 32)
    {
        error = "bits must be 16 or 32";
        return false;
    }
    const std::size_t numChannels = channels.size();
    const std::size_t frames = numChannels > 0 ? channels[0].size() : 0;
    const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bits / 8);
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * numChannels * bytesPerSample;
    if (numChannels == 0 || dataBytes > 0xFFFFFF00ull)
    {
        error = numChannels == 0 ? "no channels to write" : "too much audio for a WAVE file";
        return false;
    }

    const Olvex::J5M::J5WavFormat layout{sampleRate, bits, static_cast<std::int32_t>(numChannels), false};
    const std::vector<std::uint8_t> header = Olvex::J5M::makeWavHeader(layout, static_cast<std::uint32_t>(dataBytes));
    std::string out(header.begin(), header.end());
    out.reserve(static_cast<std::size_t>(header.size() + dataBytes));
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            const float x = k < channels[c].size() ? channels[c][k] : 0.0f;
            if (bits == 16)
            {
                const float clipped = std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f;
                const auto v = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
                put16(out, static_cast<std::uint16_t>(v));
            }
            else
            {
                std::uint32_t v;
                std::memcpy(&v, &x, sizeof v);
                put32(out, v);
            }
        }

    // Complete or not there: a full disk leaves an older file as it was.
    return Tolvane::writeFileAtomically(path, out, &error);
}
} // namespace V3TestHost
