// Cost of the vocal harmoniser at 48 kHz, block 512, stereo: the shared analysis plus four voices
// ("per_sample", time per frame; "per_voice", time per frame and voice), over a pulse-rich tone
// the voices lock on, with the EQ on and synced delays moving.

#include "J5EffectBench.h"

#include "dsp/effects/voice/VocalHarmonizer.h"

namespace J5VocalHarmonizerBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int block = 512;
constexpr float rate = 48000.0f;

void BM_VocalHarmonizer(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("VocalHarmonizer", rate, block);
    if (!rig.effect)
    {
        state.SkipWithError("unknown effect class");
        return;
    }
    // A sung E3 with two harmonics, continuous across blocks (512 frames hold 1.76 periods, so
    // the block is refilled with the running phase).
    double phase = 0.0;
    const double step = 6.283185307179586 * 164.81 / rate;
    const auto refill = [&] {
        for (int i = 0; i < block; ++i, phase += step)
            rig.inL[static_cast<std::size_t>(i)] = rig.inR[static_cast<std::size_t>(i)] =
                static_cast<float>(0.4 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase));
    };
    rig.effect->setParameter(VocalHarmonizer::eqOn, 1.0f);
    rig.effect->setParameter(VocalHarmonizer::eqHigh, 0.8f);
    for (int v = 0; v < VocalHarmonizer::voiceCount; ++v)
        rig.effect->setParameter(VocalHarmonizer::delay1 + v, 0.3f + 0.1f * static_cast<float>(v));
    rig.prepare();
    const FlushDenormalsScope flush;
    for (int i = 0; i < 200; ++i) // about two seconds: every voice locked
    {
        refill();
        rig.block();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        refill();
        state.ResumeTiming();
        rig.block();
    }
    J5Bench::perUnit(state, "per_sample", block);
    J5Bench::perUnit(state, "per_voice", block * VocalHarmonizer::voiceCount);
}
} // namespace

BENCHMARK(BM_VocalHarmonizer);
} // namespace J5VocalHarmonizerBench
