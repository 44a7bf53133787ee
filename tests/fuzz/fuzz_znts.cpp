// Reads arbitrary bytes as a ".znts" sample file, a WAV file and a FLAC file (native or Ogg),
// then through the wavetable loader's routes, and analyses whatever decodes.

#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/oscillators/WavetableDefinition.h"
#include "engine/oscillators/WavetableLoader.h"

#include <cstdint>
#include <span>
#include <string>

namespace
{
void analyse(const Znt::Osc::WavetableSampleData& data)
{
    if (data.channels < 1 || data.frames < 1 || data.samples.size() != static_cast<std::size_t>(data.channels * data.frames))
        __builtin_trap();
    Znt::Osc::WavetableDefinition definition(64, 1024);
    definition.setWaveform(data.channel(0), static_cast<std::size_t>(data.frames));
    definition.setUseNoteTables(true, false);
    definition.setOptions(4, false, true, true);
    definition.rebuildTables();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using Znt::Osc::WavetableAudioFile;
    const std::span<const std::uint8_t> input(bytes, size);
    Znt::Osc::WavetableReadLimits limits;
    limits.maxSamples = std::int64_t{1} << 18; // keeps each run fast; the limit logic is the same

    Znt::Osc::WavetableSampleData data;
    std::string error;
    if (WavetableAudioFile::readZnts(input, data, error, limits))
        analyse(data);
    if (WavetableAudioFile::readWav(input, data, error, limits))
        analyse(data);
    if (WavetableAudioFile::readFlac(input, data, error, limits))
        analyse(data);

    // The loader's own routes with the smallest cut (16 x 512 frames): only inputs that pass
    // the acceptance rule get as far as building frames.
    const auto settings = Znt::Osc::WavetableCutSettings::fromIndices(0, 0, 0, false, true);
    for (const char* path : {"wavetables/fuzz.znts", "fuzz.wav", "fuzz.FLAC"})
        (void)Znt::Osc::WavetableLoader::load(input, path, settings);
    return 0;
}
