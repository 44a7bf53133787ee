// Cost of the stereo, surround and utility effects: "per_sample" reads as time per frame at
// 48 kHz, block 512 (stereo, or six channels for the surround effects); ChordDisplay also as
// "per_call", time per block with its share of the 2048-point spectra.

#include "J5EffectBench.h"

namespace J5UtilityBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int block = 512;

void BM_Stereo(benchmark::State& state, const char* className) { J5Bench::renderEffect(state, className, 48000.0f, block); }

/** Six channels of distinct tones through a surround effect, in place of the stereo rig. */
void BM_Surround(benchmark::State& state, const char* className)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = block;
    info.setTempo(120.0);
    auto fx = createEffect(className, nullptr, nullptr);
    if (!fx)
    {
        state.SkipWithError("unknown effect class");
        return;
    }
    fx->setStreamInfo(&info);
    std::vector<float> in[6], out[6];
    float* inPointers[6];
    float* outPointers[6];
    for (int c = 0; c < 6; ++c)
    {
        in[c].resize(block);
        out[c].resize(block);
        for (int i = 0; i < block; ++i)
            in[c][static_cast<std::size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>((c + 1) * i));
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        std::uint64_t flags = 0x700000;
        fx->process(inPointers, outPointers, block, &flags, 0);
        benchmark::DoNotOptimize(outPointers[0]);
    }
    J5Bench::perUnit(state, "per_sample", block);
}
} // namespace

void BM_ChordDisplay(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("ChordDisplay", 48000.0f, block);
    rig.prepare();
    const FlushDenormalsScope flush;
    for (auto _ : state)
        rig.block();
    J5Bench::perUnit(state, "per_sample", block);
    J5Bench::perUnit(state, "per_call", 1);
}

BENCHMARK(BM_ChordDisplay);
BENCHMARK_CAPTURE(BM_Stereo, StereoPanTrim, "StereoPanTrim");
BENCHMARK_CAPTURE(BM_Stereo, StereoWidth, "StereoWidth");
BENCHMARK_CAPTURE(BM_Stereo, FrequencyShifter, "FrequencyShifter");
BENCHMARK_CAPTURE(BM_Surround, StereoSurroundPan, "StereoSurroundPan");
BENCHMARK_CAPTURE(BM_Surround, SurroundPan, "SurroundPan");
BENCHMARK_CAPTURE(BM_Surround, SurroundDownmix, "SurroundDownmix");
BENCHMARK_CAPTURE(BM_Surround, ChannelRouter, "ChannelRouter");
} // namespace J5UtilityBench
