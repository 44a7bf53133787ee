// Reads arbitrary bytes as an audio file (WAV, RF64, Wave64, AIFF, AIFC, CAF) in memory mode and
// in streaming mode, with and without float data and with a preview limit, then walks whatever
// loaded: every frame, the loop, the slices and the pitch track.

#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/blocks/content/SampleFile.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
float touch(const Olvex::J5M::Sample& s)
{
    // Every value the sample claims must lie inside its data.
    const std::int64_t values = std::int64_t{s.frames} * s.channels;
    const std::int64_t bytes = values * (s.format == 16 ? 2 : 4);
    if (s.frames <= 0 || s.channels <= 0 || bytes > s.getSize() || (s.format != 16 && s.format != 32))
        __builtin_trap();
    if (s.loopEnd < 0 || s.loopEnd > s.frames || s.loopLength < 0 || s.loopLength > s.loopEnd)
        __builtin_trap();
    float sum = 0.0f;
    const std::uint8_t* data = s.getData();
    for (std::int64_t i = 0; i < values; ++i)
    {
        float v = 0.0f;
        if (s.format == 16)
        {
            std::int16_t x;
            std::memcpy(&x, data + 2 * i, 2);
            v = x;
        }
        else
            std::memcpy(&v, data + 4 * i, 4);
        sum += v;
    }
    for (std::int32_t i = 0; s.slices && i <= s.sliceCount; ++i)
        sum += s.slices[static_cast<std::size_t>(i)].beat;
    if (const auto* m = s.findMetadata(static_cast<std::int32_t>(Olvex::J5M::fourCC("PitA"))))
    {
        const auto* pitch = static_cast<const Olvex::J5M::PitchAnalysis*>(m);
        for (double at = -300.0; at < s.frames + 600.0; at += 97.0)
            sum += pitch->periodAt(at) + pitch->confidenceAt(at);
    }
    std::string text;
    s.describe(text);
    return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    struct Mode
    {
        int thresholdMiB;
        bool acceptFloat;
        float preview;
    };
    // Threshold 0 streams every file, so the streaming reads are explored at fuzz sizes too.
    for (const Mode mode : {Mode{5, true, 0.0f}, Mode{0, true, 0.0f}, Mode{5, false, 0.001f}})
    {
        Olvex::J5M::J5MemoryFile file(bytes, static_cast<std::int64_t>(size));
        Olvex::J5M::Sample sample("fuzz.wav");
        Olvex::J5M::SampleFile reader;
        if (reader.read(&sample, &file, mode.thresholdMiB, 0, mode.acceptFloat, mode.preview))
        {
            volatile float sink = touch(sample);
            (void)sink;
            sample.convertToFloat();
            sample.toMono();
            sample.resample(sample.sampleRate * 0.5f);
        }
        else if (sample.getData() != nullptr)
            __builtin_trap(); // a refused file keeps no data
    }
    return 0;
}
