// wavetable_gen: computes the default wavetables and writes them as ".znts" files.
//
// Every table has 128 waveforms of 2048 frames (the wavetable oscillator's default cut), mono,
// stored as 16-bit FLAC inside the ".znts" container.

#include "engine/oscillators/WavetableAudioFile.h"
#include "platform/base/AtomicFile.h"
#include "tools/common/ToolFiles.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr int kWaveforms = 128;
constexpr int kLength = 2048;
constexpr double kTwoPi = 6.283185307179586;

/** One waveform: fills kLength samples for morph position m (0 first waveform .. 1 last). */
using WaveformFunction = std::function<void(double m, std::vector<double>& out)>;

struct TableSpec
{
    const char* fileName;
    const char* description;
    WaveformFunction waveform;
};

/** Sum of sines: harmonic k (1-based) with amplitude amp(k), up to maxHarmonic. */
void additive(std::vector<double>& out, int maxHarmonic, const std::function<double(int)>& amp)
{
    std::fill(out.begin(), out.end(), 0.0);
    for (int k = 1; k <= maxHarmonic; ++k)
    {
        const double a = amp(k);
        if (a == 0.0)
            continue;
        for (int i = 0; i < kLength; ++i)
            out[static_cast<std::size_t>(i)] += a * std::sin(kTwoPi * k * i / kLength);
    }
}

const TableSpec kTables[] = {
    {"01-Saw To Square.znts", "a saw that turns into a square",
     [](double m, std::vector<double>& out) {
         // Even harmonics fade out: the saw's series becomes the square's.
         additive(out, kLength / 2 - 1, [m](int k) { return (k % 2 == 0 ? 1.0 - m : 1.0) / k; });
     }},
    {"02-Formant Sweep.znts", "a buzz whose formant moves from harmonic 2 to 40",
     [](double m, std::vector<double>& out) {
         const double centre = 2.0 * std::pow(20.0, m);
         additive(out, 96, [centre](int k) {
             const double d = std::log2(k / centre);
             return (0.15 + std::exp(-d * d * 8.0)) / std::sqrt(static_cast<double>(k));
         });
     }},
};

Znt::Osc::WavetableSampleData build(const TableSpec& spec, const std::string& recordedPath)
{
    Znt::Osc::WavetableSampleData data;
    data.channels = 1;
    data.frames = static_cast<std::int64_t>(kWaveforms) * kLength;
    data.sampleRate = 44100.0;
    data.recordedPath = recordedPath;
    data.samples.resize(static_cast<std::size_t>(data.frames));
    std::vector<double> wave(kLength);
    for (int w = 0; w < kWaveforms; ++w)
    {
        spec.waveform(static_cast<double>(w) / (kWaveforms - 1), wave);
        double peak = 0.0;
        double mean = 0.0;
        for (const double v : wave)
            mean += v / kLength;
        for (double& v : wave)
        {
            v -= mean;
            peak = std::max(peak, std::fabs(v));
        }
        const double gain = peak > 0.0 ? 0.9 / peak : 0.0;
        for (int i = 0; i < kLength; ++i)
            data.samples[static_cast<std::size_t>(w) * kLength + static_cast<std::size_t>(i)] =
                static_cast<float>(wave[static_cast<std::size_t>(i)] * gain);
    }
    return data;
}

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: wavetable_gen <output folder>\n"
                 "       wavetable_gen --list\n"
                 "Writes the default wavetables (%d waveforms of %d frames, mono, FLAC in .znts) into the\n"
                 "folder, which must exist.\n",
                 kWaveforms, kLength);
}
} // namespace

/** 0 when everything printed reached the standard output, else 1 with a message. */
int finishOutput()
{
    std::string error;
    if (ZntTools::finishStandardOutput(error))
        return 0;
    std::fprintf(stderr, "wavetable_gen: %s\n", error.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        usage(stderr);
        return 2;
    }
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h")
    {
        usage(stdout);
        return finishOutput();
    }
    if (arg == "--list")
    {
        for (const auto& spec : kTables)
            std::printf("%s: %s\n", spec.fileName, spec.description);
        return finishOutput();
    }
    if (arg.starts_with("-"))
    {
        std::fprintf(stderr, "wavetable_gen: unknown option %s\n", arg.c_str());
        usage(stderr);
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(arg, ec))
    {
        std::fprintf(stderr, "wavetable_gen: %s is not a folder\n", arg.c_str());
        return 1;
    }
    for (const auto& spec : kTables)
    {
        const auto bytes = Znt::Osc::WavetableAudioFile::writeZnts(build(spec, std::string("wavetables/") + spec.fileName),
                                                                   Znt::Osc::WavetableAudioFile::ZntsEncoding::flac);
        if (bytes.empty())
        {
            std::fprintf(stderr, "wavetable_gen: could not encode %s\n", spec.fileName);
            return 1;
        }
        const auto path = std::filesystem::path(arg) / spec.fileName;
        std::string error;
        if (!Tolvane::writeFileAtomically(path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
        {
            std::fprintf(stderr, "wavetable_gen: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
    }
    return finishOutput();
}
