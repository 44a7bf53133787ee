#include "tools/j5run/OutputWav.h"

#include "dsp/core/J5WavWriter.h"

#include <algorithm>
#include <cmath>

namespace J5Run
{
bool writeFloatWav(const std::string& path, const std::vector<const std::vector<float>*>& channels, int sampleRate, bool factChunk,
                   std::string& error)
{
    if (channels.empty())
    {
        error = "no channels to write to " + path;
        return false;
    }
    std::size_t frames = channels[0]->size();
    for (const auto* c : channels)
        frames = std::min(frames, c->size());

    Olvex::J5M::J5WavWriter writer;
    const Olvex::J5M::J5WavFormat layout{sampleRate, 32, static_cast<std::int32_t>(channels.size()), factChunk};
    if (!writer.open(path.c_str(), layout))
    {
        error = "cannot create a temporary file beside " + path;
        return false;
    }
    bool written = writer.beginData();
    constexpr std::size_t block = 1024;
    std::vector<float> interleaved;
    for (std::size_t start = 0; written && start < frames; start += block)
    {
        const std::size_t n = std::min(block, frames - start);
        interleaved.clear();
        for (std::size_t i = start; i < start + n; ++i)
            for (const auto* c : channels)
                interleaved.push_back(std::isfinite((*c)[i]) ? (*c)[i] : 0.0f);
        written = writer.writeRaw(interleaved.data(), static_cast<std::int64_t>(interleaved.size() * sizeof(float)));
    }
    if (!writer.finish() || !written)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
} // namespace J5Run
