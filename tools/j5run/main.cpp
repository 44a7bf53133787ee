// j5run: runs a DSP-library node over a WAV file through the host calling order (stream
// information, setStreamInfo, parameters between blocks, tempoChanged and process per block)
// and writes the result. Every block of the library joins the table below.

#include "AnalysisModes.h"
#include "BlockNodes.h"
#include "ImpulseRun.h"
#include "dsp/core/J5Effect.h"
#include "dsp/core/J5NodeHost.h"
#include "dsp/core/J5TestEffect.h"
#include "dsp/core/J5TextFormat.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "OutputWav.h"
#include "tools/common/ToolFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace Olvex::J5M;

namespace
{
namespace fs = std::filesystem;

constexpr const char* usageHead = R"(Usage: j5run <block> <in.wav> <out.wav> [name=value ...] [--block N] [--rate R]
       j5run pitch <in.wav>    detected period (samples) and confidence per frame, as CSV
       j5run chroma <in.wav>   chromagram and triad name per frame, as CSV

Runs a DSP-library block over a mono or stereo WAV file (at most 128 MiB) and writes a stereo
32-bit float WAV.
  name=value   Sets a parameter before the first block; the value is text as a user types it
               ("Gain=-6", "Cutoff=1k", "Filter=Out"), read by the parameter's value type.
  --block N    Frames per process call, 1..8192 (default 512).
  --rate R     Sample rate given to the block and written to the output, 1000..768000 Hz
               (default: the input file's rate; the audio is not resampled).
  --help       This text.

Blocks and their parameters:
)";

struct Block
{
    const char* name;
    const char* what;
    std::unique_ptr<xvDSP> (*make)();
};

const Block blocks[] = {
    {"test", "gain and one-pole low-pass", [] { return std::unique_ptr<xvDSP>(new J5TestEffect(nullptr, nullptr)); }},
    {"biquad", "filter section", J5Run::makeBiquadNode},
    {"eq", "equaliser band and output gain", J5Run::makeEqualiserNode},
    {"dj", "one-knob DJ filter", J5Run::makeDjFilterNode},
    {"halfband", "half-band pair", J5Run::makeHalfBandNode},
    {"tpt", "zero-delay-feedback filters", J5Run::makeTptNode},
    {"saturation", "saturation model or core", J5Run::makeSaturationNode},
};

void printUsage(std::FILE* to)
{
    std::fputs(usageHead, to);
    for (const Block& b : blocks)
    {
        std::fprintf(to, "  %-6s %s:", b.name, b.what);
        const auto node = b.make();
        for (std::int64_t i = 0; i < node->getCount(1); ++i)
            if (const xvParameterInfo* row = node->getParameterInfo(i); row && row->id)
                std::fprintf(to, " %s", row->id);
        std::fputc('\n', to);
    }
    J5Run::printImpulseUsage(to);
}

int fail(const std::string& message, bool withUsage)
{
    std::fprintf(stderr, "j5run: %s\n", message.c_str());
    if (withUsage)
    {
        std::fputc('\n', stderr);
        printUsage(stderr);
    }
    return withUsage ? 2 : 1;
}

bool readNumber(const char* text, float low, float high, float& value)
{
    const char* end = nullptr;
    float v = 0.0f;
    if (!scanFloat(text, v, &end) || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

/** The largest input file read, as j5fx reads its inputs: no WAV file a block runs over is near
    it, and a device or endless input ends here. */
constexpr std::size_t kMaxInputBytes = std::size_t{128} << 20;

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    return ZntTools::readWholeFile(path, bytes, error, kMaxInputBytes);
}

/** The library's WAV writer goes through a temporary file renamed over the output only when
    complete, so a failed run never leaves a partial or damaged file. */
bool writeOutput(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate, std::string& error)
{
    return J5Run::writeFloatWav(path, {&left, &right}, rate, true, error);
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        {
            printUsage(stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (argc >= 3 && std::strcmp(argv[2], "--ir") == 0)
            return J5Run::runImpulse(argc, argv);
        const bool pitchMode = argc >= 2 && std::strcmp(argv[1], "pitch") == 0;
        if (pitchMode || (argc >= 2 && std::strcmp(argv[1], "chroma") == 0))
        {
            if (argc != 3)
                return fail(std::string(argv[1]) + " takes one input file", true);
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!readFile(argv[2], bytes, error))
                return fail(error, false);
            Znt::Osc::WavetableSampleData audio;
            Znt::Osc::WavetableReadLimits limits;
            limits.maxSamples = std::int64_t{1} << 27;
            if (!Znt::Osc::WavetableAudioFile::readWav(bytes, audio, error, limits))
                return fail("'" + std::string(argv[2]) + "': " + error, false);
            if (audio.channels < 1 || !(audio.sampleRate >= 1000 && audio.sampleRate <= 768000))
                return fail("'" + std::string(argv[2]) + "' has no usable audio", false);
            std::vector<float> mono(static_cast<std::size_t>(audio.frames), 0.0f);
            for (int c = 0; c < audio.channels; ++c)
                for (std::size_t i = 0; i < mono.size(); ++i)
                    mono[i] += audio.channel(c)[i] / static_cast<float>(audio.channels);
            const float fileRate = static_cast<float>(audio.sampleRate);
            const bool written = pitchMode ? J5Run::printPitchCsv(mono, fileRate, stdout) : J5Run::printChromaCsv(mono, fileRate, stdout);
            if (!written || std::fflush(stdout) != 0 || std::ferror(stdout))
                return fail("cannot write to standard output", false);
            return 0;
        }
        if (argc < 4)
            return fail("missing arguments", true);
        const Block* block = nullptr;
        for (const Block& b : blocks)
            if (std::strcmp(b.name, argv[1]) == 0)
                block = &b;
        if (!block)
            return fail(std::string("unknown block '") + argv[1] + "'", true);
        const std::string inPath = argv[2];
        const std::string outPath = argv[3];

        // Options and parameters, all checked before any work.
        auto node = block->make();
        float blockSize = 512.0f;
        float rate = 0.0f;
        std::vector<std::pair<std::int64_t, std::string>> settings;
        for (int i = 4; i < argc; ++i)
        {
            const std::string arg = argv[i];
            if (arg == "--block" || arg == "--rate")
            {
                if (i + 1 >= argc)
                    return fail(arg + " needs a value", true);
                const bool isBlock = arg == "--block";
                float& target = isBlock ? blockSize : rate;
                if (!(isBlock ? readNumber(argv[++i], 1.0f, 8192.0f, target) : readNumber(argv[++i], 1000.0f, 768000.0f, target)) ||
                    (isBlock && target != static_cast<float>(static_cast<int>(target))))
                    return fail(arg + (isBlock ? " needs a whole number from 1 to 8192" : " needs a rate from 1000 to 768000 Hz") +
                                    ", not '" + argv[i] + "'",
                                true);
                continue;
            }
            const auto equals = arg.find('=');
            if (equals == std::string::npos || equals == 0)
                return fail("unexpected argument '" + arg + "'", true);
            const std::string name = arg.substr(0, equals);
            const int index = node->findParameter(name.c_str(), 0);
            if (index < 0)
                return fail("block '" + std::string(block->name) + "' has no parameter '" + name + "'", true);
            settings.emplace_back(index, arg.substr(equals + 1));
        }

        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!readFile(inPath, bytes, error))
            return fail(error, false);
        Znt::Osc::WavetableSampleData audio;
        Znt::Osc::WavetableReadLimits limits;
        limits.maxSamples = std::int64_t{1} << 27; // 128 Mi samples: ten minutes of stereo at 96 kHz
        if (!Znt::Osc::WavetableAudioFile::readWav(bytes, audio, error, limits))
            return fail("'" + inPath + "': " + error, false);
        if (audio.channels > 2)
            return fail("'" + inPath + "' has " + std::to_string(audio.channels) + " channels; mono and stereo files only", false);
        if (rate == 0.0f)
            rate = static_cast<float>(audio.sampleRate);
        if (!(rate >= 1000.0f && rate <= 768000.0f))
            return fail("'" + inPath + "' has an unusable sample rate", false);

        // The host calling order: parameters, stream information, then block by block.
        // Parameters go in before setStreamInfo, which re-applies them and clears the node, so
        // they hold from the first frame instead of gliding from their defaults.
        for (const auto& [index, text] : settings)
        {
            const xvParameterInfo* row = node->getParameterInfo(index);
            const float current = node->getParameter(index);
            node->setParameter(index, row && row->type ? row->type->textToNormalised(text.c_str(), current) : current);
        }
        const int frames = static_cast<int>(blockSize);
        J5NodeHost host(*node);
        host.prepare(rate, frames);
        const std::size_t total = static_cast<std::size_t>(audio.frames);
        std::vector<float> left(total), right(total);
        std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        const float* sourceL = audio.channel(0);
        const float* sourceR = audio.channel(audio.channels > 1 ? 1 : 0);
        for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(frames))
        {
            const auto n = static_cast<std::int64_t>(std::min<std::size_t>(static_cast<std::size_t>(frames), total - start));
            std::copy_n(sourceL + start, n, inL.data());
            std::copy_n(sourceR + start, n, inR.data());
            const std::uint64_t flags = host.processBlock(in, out, n, 120.0, J5Effect::isSilent(in, n, 0, 2));
            if (flags & xvProcessFlags::outputSilent)
            {
                std::fill_n(outL.data(), n, 0.0f);
                std::fill_n(outR.data(), n, 0.0f);
            }
            std::copy_n(outL.data(), n, left.data() + start);
            std::copy_n(outR.data(), n, right.data() + start);
        }

        if (!writeOutput(outPath, left, right, static_cast<int>(rate), error))
            return fail(error, false);
        std::printf("%s: %zu frames at %d Hz through '%s' in blocks of %d\n", outPath.c_str(), total, static_cast<int>(rate), block->name,
                    frames);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        return fail(std::string("failed: ") + e.what(), false);
    }
}
