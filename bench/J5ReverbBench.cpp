// Cost of the reverbs: "per_sample" reads as time per frame (stereo, or five channels for the
// surround reverb) at block 512, at 48 and 96 kHz. Benchmarks print; they never gate CI.

#include "J5EffectBench.h"

#include <array>
#include <utility>

namespace J5ReverbBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int block = 512;

void BM_Reverb(benchmark::State& state, const char* className)
{
    J5Bench::renderEffect(state, className, static_cast<float>(state.range(0)), block, 0.5f, [](J5Effect& fx) {
        // Full wet, so no class can skip its wet path.
        const int mix = fx.findParameter("Mix", 0);
        if (mix >= 0)
            fx.setParameter(mix, 1.0f);
    });
}

/** The plates with the loop shifter working on every pass ("Infinite"). */
void BM_PlateInfinite(benchmark::State& state, const char* className)
{
    J5Bench::renderEffect(state, className, static_cast<float>(state.range(0)), block, 0.5f, [](J5Effect& fx) {
        fx.setParameter(fx.findParameter("OctaveMode", 0), 1.0f);
        fx.setParameter(fx.findParameter("ModulationAmount", 0), 1.0f);
        fx.setParameter(fx.findParameter("Mix", 0), 1.0f);
    });
}

/** The room reverbs with reflections on and a structural change fading every few blocks. */
void BM_RoomReverbFading(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("StereoReverb", static_cast<float>(state.range(0)), block);
    rig.effect->setParameter(rig.effect->findParameter("ERType", 0), 11.0f / 15.0f);
    rig.prepare();
    const FlushDenormalsScope flush;
    int n = 0;
    for (auto _ : state)
    {
        if (++n % 8 == 0)
            rig.effect->setParameter(rig.effect->findParameter("RoomSize", 0), (n % 16 == 0) ? 0.6f : 0.8f);
        rig.block();
    }
    J5Bench::perUnit(state, "per_sample", block);
}

/** The surround reverb on five channels of signal (six buffers, the LFE silent). */
void BM_SurroundReverb(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    xvStreamInfo info;
    info.setSampleRate(rate);
    info.blockSize = block;
    std::unique_ptr<J5Effect> fx = createEffect("SurroundReverb", nullptr, nullptr);
    fx->setParameter(fx->findParameter("Mix", 0), 1.0f);
    fx->setParameter(fx->findParameter("ERType", 0), 0.5f);
    fx->setStreamInfo(&info);
    std::array<std::vector<float>, 6> in, out;
    std::array<float*, 6> inPtr{}, outPtr{};
    for (int c = 0; c < 6; ++c)
    {
        in[c].assign(block, 0.0f);
        out[c].assign(block, 0.0f);
        for (int i = 0; i < block && c < 5; ++i)
            in[c][i] = 0.3f * static_cast<float>(std::sin(6.283185307179586 * (300.0 + 100.0 * c) * i / rate));
        inPtr[c] = in[c].data();
        outPtr[c] = out[c].data();
    }
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        std::uint64_t flags = 0;
        fx->process(inPtr.data(), outPtr.data(), block, &flags, 0);
        benchmark::DoNotOptimize(outPtr[0]);
    }
    J5Bench::perUnit(state, "per_sample", block);
}

/** The algorithmic reverb with its EQ and compressor switched on, reflections and modulation on. */
void BM_AlgorithmicReverbFull(benchmark::State& state)
{
    J5Bench::renderEffect(state, "AlgorithmicReverb", static_cast<float>(state.range(0)), block, 0.5f, [](J5Effect& fx) {
        for (const char* id : {"EQOn", "CompOn", "ModOn", "Mix"})
            fx.setParameter(fx.findParameter(id, 0), 1.0f);
        fx.setParameter(fx.findParameter("MidGain", 0), 0.8f);
    });
}

/** The animated reverb at its heaviest: both pitch shifters in the octave-blend region with the
    LFO on depth, the modulated tank, the delay, the EQ gliding and the compressor on. */
void BM_AnimatedReverbFull(benchmark::State& state)
{
    J5Bench::renderEffect(state, "AnimatedReverb", static_cast<float>(state.range(0)), block, 0.5f, [](J5Effect& fx) {
        const std::pair<const char*, float> settings[] = {{"PitchDepth", 0.75f}, {"RevModDepth", 1.0f}, {"LFODepth2", 0.5f},
                                                          {"CompOn", 1.0f},      {"CompDepth", 1.0f},   {"Low", 0.8f},
                                                          {"HP", 0.3f},          {"LP", 0.7f},          {"Mix", 1.0f}};
        for (const auto& [id, v] : settings)
            fx.setParameter(fx.findParameter(id, 0), v);
    });
}
} // namespace

#define V3_REVERB_RATES ->Arg(48000)->Arg(96000)
BENCHMARK_CAPTURE(BM_Reverb, StereoReverb, "StereoReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, StereoReverbSimplified, "StereoReverbSimplified") V3_REVERB_RATES;
BENCHMARK(BM_RoomReverbFading) V3_REVERB_RATES;
BENCHMARK(BM_SurroundReverb) V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, DattorroReverb, "DattorroReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_PlateInfinite, DattorroReverb, "DattorroReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, DattorroReverbSimplified, "DattorroReverbSimplified") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, ModReverb, "ModReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_PlateInfinite, ModReverb, "ModReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, EconomyReverb, "EconomyReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, NonLinearReverb, "NonLinearReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, SpringReverb, "SpringReverb") V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, AlgorithmicReverb, "AlgorithmicReverb") V3_REVERB_RATES;
BENCHMARK(BM_AlgorithmicReverbFull) V3_REVERB_RATES;
BENCHMARK_CAPTURE(BM_Reverb, AnimatedReverb, "AnimatedReverb") V3_REVERB_RATES;
BENCHMARK(BM_AnimatedReverbFull) V3_REVERB_RATES;
} // namespace J5ReverbBench
#undef V3_REVERB_RATES
