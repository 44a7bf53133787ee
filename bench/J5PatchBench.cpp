// The patch's per-part crossfade: a part switching on while eight channels run through it.

#include "dsp/core/J5StreamManager.h"
#include "dsp/patch/J5Patch.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
/** Writes a constant into all eight channels and says so in the flags. */
class EightChannelSource : public xvDSP
{
public:
    using xvDSP::xvDSP;
    void process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        for (int c = 0; c < 8; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][offset + i] = 0.25f;
        *flags = (*flags | xvProcessFlags::channels7And8) &
                 ~(xvProcessFlags::outputSilent | xvProcessFlags::inputSilent | xvProcessFlags::outputUnset);
    }
};

/** Scales what it gets, in place. */
class Scaler : public xvDSP
{
public:
    using xvDSP::xvDSP;
    void process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override
    {
        const int n = xvProcessFlags::channelCount(*flags);
        for (int c = 0; c < n; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                out[c][offset + i] *= 0.5f;
    }
};

void BM_PatchPartCrossfade8(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    J5Part::registerType("BenchSource8", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new EightChannelSource(p, i); }, 2);
    J5Part::registerType("BenchScaler", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new Scaler(p, i); }, 4);
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = frames;
    J5StreamManager manager;
    manager.prepare(frames, 8, 0);
    J5Patch patch(nullptr, &info, nullptr, nullptr, &manager);
    const std::string source = "<J5Part Type=\"BenchSource8\"/>", scaler = "<J5Part Type=\"BenchScaler\"/>";
    patch.insertPart(0, source.c_str(), static_cast<std::int64_t>(source.size()), true);
    patch.insertPart(1, scaler.c_str(), static_cast<std::int64_t>(scaler.size()), true);
    patch.setStreamInfo(&info);
    std::vector<float> scratch(static_cast<std::size_t>(frames) * 8), host(static_cast<std::size_t>(frames) * 8);
    float* parts[8];
    float* outs[8];
    for (int c = 0; c < 8; ++c)
    {
        parts[c] = scratch.data() + static_cast<std::size_t>(c * frames);
        outs[c] = host.data() + static_cast<std::size_t>(c * frames);
    }
    std::uint64_t flags = 0;
    patch.process(parts, parts, frames, &flags, 0); // installs the list
    J5PartSlot* fading = patch.getPart(1);
    for (auto _ : state)
    {
        // Hold the scaler mid-way through its fade-in, so every block crossfades.
        fading->fadeState = J5FadeState::fading;
        fading->fadeLevel = 0.75f;
        manager.beginBlock(nullptr, outs, frames, 0);
        flags = 0;
        patch.process(parts, parts, frames, &flags, 0);
        manager.endBlock(frames, 0);
        benchmark::DoNotOptimize(host.data());
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(frames) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PatchPartCrossfade8)->Arg(64)->Arg(512);
} // namespace
