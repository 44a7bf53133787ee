// j5load: reads an audio file with the DSP library's sample-file reader and prints what it holds
// (format, loop, tempo, slices, root key), or the reader's refusal with a non-zero status. Sample
// maps (".sfz", ".fxp") and tuning texts (".tun", ".scl") load through a content cache, as the
// library loads them, and print their zones or their table.

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/blocks/content/SampleMapHalion.h"
#include "dsp/blocks/content/SampleMapSFZ.h"
#include "dsp/blocks/content/TuningTable.h"
#include "dsp/blocks/content/SampleFile.h"
#include "tools/common/ToolFiles.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;

constexpr const char* usage = R"(Usage: j5load [--pitch] <file>
Reads a WAV, RF64, Wave64, AIFF, AIFC or CAF file as the DSP library does and prints:
  the description (bits, channels, rate, length, frames, tempo), the loop, the root key and
  tuning, the slices; with --pitch also the pitch track (one line per 256 frames: frame,
  period in frames, confidence), the stored one or else one analysed from the first channel.
A ".sfz" or ".fxp" sample map prints one line per zone (keys, velocities, root key, tune,
gain, sample); a ".tun" or ".scl" tuning text prints its table (count, name, 128 offsets).
Exit status: 0 loaded, 1 refused or unreadable, 2 bad arguments.
)";

/** The lower-cased last four characters of path. */
std::string extensionOf(const char* path)
{
    std::string e(path);
    e = e.size() >= 4 ? e.substr(e.size() - 4) : e;
    for (char& c : e)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

void printZones(const SampleZoneList& zones)
{
    std::printf("zones: %d\n", zones.count());
    for (const SampleZone* z = zones.first(); z; z = z->next)
        std::printf("keys %d-%d, velocities %d-%d, root %d, tune %+.3f, gain %.3f, sample %s\n", z->loKey, z->hiKey, z->loVel, z->hiVel,
                    z->rootKey, static_cast<double>(z->tune), static_cast<double>(z->gain),
                    z->item && z->item->getPath() ? z->item->getPath() : "(none)");
}

/** Loads a map or a tuning text through a content cache; the exit status. */
int loadContent(const char* path, const std::string& extension)
{
    ContentCache cache;
    J5ContentItem* item = cache.load(path, false, false);
    if (!item)
    {
        std::fprintf(stderr, "j5load: %s: %s\n", path, extension == ".sfz" || extension == ".fxp" ? "no zones (no sample of the map loads)" : "cannot read");
        return 1;
    }
    if (extension == ".sfz")
        printZones(static_cast<SampleMapSFZ*>(item)->getZones());
    else if (extension == ".fxp")
        printZones(static_cast<SampleMapHalion*>(item)->getZones());
    else
    {
        TuningTable table;
        std::memcpy(&table, item->getData(), sizeof table);
        std::printf("count: %d\nname: %s\noffsets (semitones):\n", table.count, table.name);
        for (int n = 0; n < 128; ++n)
            std::printf("%d,%.5f\n", n, static_cast<double>(table.offsets[n]));
    }
    item->release();
    return 0;
}

/** The frames of channel 0 as floats. */
std::vector<float> firstChannel(const Sample& s)
{
    std::vector<float> mono(static_cast<std::size_t>(s.frames));
    for (std::int32_t i = 0; i < s.frames; ++i)
    {
        const std::int64_t at = std::int64_t{i} * s.channels;
        if (s.format == 16)
        {
            std::int16_t v;
            std::memcpy(&v, s.getData() + 2 * at, 2);
            mono[static_cast<std::size_t>(i)] = static_cast<float>(v) / 32768.0f;
        }
        else
            std::memcpy(&mono[static_cast<std::size_t>(i)], s.getData() + 4 * at, 4);
    }
    return mono;
}

void printSample(const Sample& s)
{
    std::printf("%s\n", s.describe().c_str());
    if (s.loopLength > 0)
        std::printf("loop: %d..%d (%d frames, fraction %.3f)\n", s.loopEnd - s.loopLength, s.loopEnd - 1, s.loopLength,
                    static_cast<double>(s.loopFraction));
    else
        std::printf("loop: none\n");
    if (s.tempo > 0.0f)
        std::printf("tempo: %.2f bpm\n", static_cast<double>(s.tempo));
    else
        std::printf("tempo: none\n");
    std::printf("root key: %d, tune: %+.3f semitones\n", s.rootKey, static_cast<double>(s.tune));
    if (s.sliceCount > 0 && s.slices)
    {
        std::printf("slices: %d\n", s.sliceCount);
        for (std::int32_t i = 0; i <= s.sliceCount; ++i)
            std::printf("  %d%s: frame %d, beat %.3f\n", i, i == s.sliceCount ? " (end)" : "", s.slices[static_cast<std::size_t>(i)].frame,
                        static_cast<double>(s.slices[static_cast<std::size_t>(i)].beat));
    }
}

void printPitch(const Sample& s)
{
    const auto tag = static_cast<std::int32_t>(fourCC("PitA"));
    std::unique_ptr<PitchAnalysis> analysed;
    const auto* track = static_cast<const PitchAnalysis*>(s.findMetadata(tag));
    std::printf("pitch track (%s):\nframe,period,confidence\n", track ? "stored" : "analysed");
    if (!track)
    {
        const std::vector<float> mono = firstChannel(s);
        analysed = std::make_unique<PitchAnalysis>(mono.data(), s.frames, nullptr, s.sampleRate);
        track = analysed.get();
    }
    for (std::int32_t k = 0; k <= track->getLastIndex(); ++k)
        std::printf("%d,%.3f,%.3f\n", k * PitchAnalysis::hop, static_cast<double>(track->getEntries()[k].period),
                    static_cast<double>(track->getEntries()[k].confidence));
}
} // namespace

int main(int argc, char** argv)
{
    bool pitch = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--pitch") == 0)
            pitch = true;
        else if (argv[i][0] == '-' || path)
        {
            std::fprintf(stderr, "j5load: unexpected argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        else
            path = argv[i];
    }
    if (!path)
    {
        std::fputs(usage, stderr);
        return 2;
    }

    try
    {
        if (const std::string extension = extensionOf(path); extension == ".sfz" || extension == ".fxp" || extension == ".tun" || extension == ".scl")
        {
            if (const int status = loadContent(path, extension); status != 0)
                return status;
            std::string error;
            if (!ZntTools::finishStandardOutput(error))
            {
                std::fprintf(stderr, "j5load: %s\n", error.c_str());
                return 1;
            }
            return 0;
        }
        std::unique_ptr<J5File> file(openFile(path, 0));
        if (!file)
        {
            std::fprintf(stderr, "j5load: cannot open %s\n", path);
            return 1;
        }
        Sample sample(path);
        SampleFile reader;
        // The content cache's settings: files below 5 MiB in memory, float data accepted.
        if (!reader.read(&sample, file.get(), 5, 0, true, 0.0f))
        {
            if (reader.hasMessage())
                std::fprintf(stderr, "j5load: %s: %s\n", path, reader.message());
            else
                std::fprintf(stderr, "j5load: %s: not an audio file\n", path);
            return 1;
        }
        printSample(sample);
        if (reader.hasMessage())
            std::printf("note: %s\n", reader.message());
        if (pitch)
            printPitch(sample);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "j5load: %s\n", e.what());
        return 1;
    }
    std::string error;
    if (!ZntTools::finishStandardOutput(error))
    {
        std::fprintf(stderr, "j5load: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
