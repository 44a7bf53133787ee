#include "kernel/AtomicFile.h"
#include "tools/j5run/ImpulseRun.h"

#include "dsp/blocks/reverb/ReverbImpulse.h"
#include "dsp/core/J5TextFormat.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace J5Run
{
namespace
{
namespace RI = Olvex::J5M::ReverbImpulse;

int fail(const std::string& message, int code)
{
    std::fprintf(stderr, "j5run: %s\n", message.c_str());
    return code;
}

bool readNumber(const char* text, float& value)
{
    const char* end = nullptr;
    float v = 0.0f;
    if (!Olvex::J5M::scanFloat(text, v, &end) || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

/** A float WAV of any channel count (format 3; WAVE_FORMAT_EXTENSIBLE is not needed for readers
    of this tool's output). */
std::vector<std::uint8_t> wavBytes(const RI::Response& r)
{
    const auto channels = static_cast<std::uint32_t>(r.channels.size());
    const auto frames = static_cast<std::uint32_t>(r.channels[0].size());
    const std::uint32_t dataBytes = frames * channels * 4;
    const auto rate = static_cast<std::uint32_t>(r.sampleRate);
    std::vector<std::uint8_t> b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 3);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * 4);
    put16(b, channels * 4);
    put16(b, 32);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& c : r.channels)
        {
            const float v = std::isfinite(c[i]) ? c[i] : 0.0f;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            put32(b, bits);
        }
    return b;
}

/** Temporary file beside path, renamed over it only when complete. */
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    return Tolvane::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        &error);
}
} // namespace

void printImpulseUsage(std::FILE* to)
{
    std::fputs("\nImpulse responses: j5run <network> --ir <out.wav> [--rate R] [--seconds S] [name=value ...]\n"
               "  Writes the response to a unit impulse on every input as a 32-bit float WAV\n"
               "  (default 48000 Hz, 3 s). Settings are 0..1 unless named otherwise (type 0..15,\n"
               "  modrate Hz, lines 0..8, seconds, lowpass/highpass Hz, tap 0..9, a samples).\n",
               to);
    for (const RI::Network& n : RI::networks())
        std::fprintf(to, "  %-14s %s: %s\n", n.name, n.what, n.settings);
}

int runImpulse(int argc, char** argv)
{
    if (argc < 4)
        return fail("--ir needs an output file", 2);
    const std::string network = argv[1];
    const std::string outPath = argv[3];
    float rate = 48000.0f;
    float seconds = 3.0f;
    std::vector<std::pair<std::string, float>> settings;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--rate" || arg == "--seconds")
        {
            float& target = arg == "--rate" ? rate : seconds;
            if (i + 1 >= argc || !readNumber(argv[++i], target))
                return fail(arg + " needs a number", 2);
            continue;
        }
        const auto equals = arg.find('=');
        float value = 0.0f;
        if (equals == std::string::npos || equals == 0 || !readNumber(arg.c_str() + equals + 1, value))
            return fail("expected name=number, not '" + arg + "'", 2);
        settings.emplace_back(arg.substr(0, equals), value);
    }
    RI::Response response;
    std::string error;
    if (!RI::render(network, rate, seconds, settings, response, error))
        return fail(error, 2);
    if (!writeFile(outPath, wavBytes(response), error))
        return fail(error, 1);
    std::printf("%s: impulse response of '%s', %zu channels, %zu frames at %d Hz\n", outPath.c_str(), network.c_str(),
                response.channels.size(), response.channels[0].size(), static_cast<int>(rate));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
} // namespace J5Run
