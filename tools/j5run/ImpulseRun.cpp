#include "tools/j5run/ImpulseRun.h"

#include "tools/j5run/OutputWav.h"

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
    std::vector<const std::vector<float>*> channels;
    for (const auto& c : response.channels)
        channels.push_back(&c);
    if (!writeFloatWav(outPath, channels, static_cast<int>(response.sampleRate), false, error))
        return fail(error, 1);
    std::printf("%s: impulse response of '%s', %zu channels, %zu frames at %d Hz\n", outPath.c_str(), network.c_str(),
                response.channels.size(), response.channels[0].size(), static_cast<int>(rate));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
} // namespace J5Run
