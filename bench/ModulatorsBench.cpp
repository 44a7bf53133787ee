// The modulators' audio path: one control block (beginBlock) over 256 per-note voices for the
// extended envelope, the LFO, the extended LFO with its phase warp and the Lorenz LFO, as ns per
// voice-block; the segment envelope and the LFO generator alone, as ns per tick.

#include "dsp/blocks/SegmentEnvelope.h"
#include "engine/modulators/LfoGenerators.h"
#include "engine/modulators/ZntExtendedEnvelope.h"
#include "engine/modulators/ZntLFO.h"
#include "engine/modulators/ZntLFOExt.h"
#include "engine/modulators/ZntLorenzLFO.h"
#include "kernel/IVoiceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int kVoices = 256;

/** A module without an instrument (256 voices per note: 64 x 4 by default), every voice
    started, the parameters applied. */
template <typename M>
std::unique_ptr<M> runningModule(const std::vector<std::pair<int, float>>& parameters)
{
    auto m = std::make_unique<M>(nullptr, "bench");
    m->start();
    m->setProcessingLevel(0);
    m->rebuildVoices(false, false);
    for (const auto& [index, value] : parameters)
        m->setParameterValue(index, value);
    m->beginBlock();
    for (int v = 0; v < kVoices; ++v)
        if (auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(m->noteOn(static_cast<std::uint8_t>(v % 128), 100,
                                                                              static_cast<std::uint8_t>(v / 128), nullptr)))
            voice->applyInitialModulation();
    return m;
}

template <typename M>
void blocksOf(benchmark::State& state, M& m)
{
    const int voices = m.readVoiceManager()->getNumActiveVoices();
    for (auto _ : state)
    {
        m.beginBlock();
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = voices;
    state.counters["ns_per_voice_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * voices,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    m.stop();
}
} // namespace

// Loop mode keeps every stage running (a sustaining envelope would mostly sit in the sustain).
static void BM_ExtendedEnvelopeBlock256Voices(benchmark::State& state)
{
    using Env = Znt::ZntExtendedEnvelope;
    auto m = runningModule<Env>({{Env::kMode, 0.5f}, {Env::kSync, 1.0f}, {Env::kAttack, 0.1f}, {Env::kDecay1, 0.1f},
                                 {Env::kDecay2, 0.1f}, {Env::kRelease, 0.1f}});
    blocksOf(state, *m);
}
BENCHMARK(BM_ExtendedEnvelopeBlock256Voices);

static void BM_LfoBlock256Voices(benchmark::State& state)
{
    auto m = runningModule<Znt::ZntLFO>({{Znt::ZntLFO::kShape, 0.75f}, {Znt::ZntLFO::kSpeed, 0.6f}});
    blocksOf(state, *m);
}
BENCHMARK(BM_LfoBlock256Voices);

// "Shape Control" 0.9 bends the phase: one double-precision exp2 per step.
static void BM_ExtendedLfoWarpedBlock256Voices(benchmark::State& state)
{
    using Lfx = Znt::ZntLFOExt;
    auto m = runningModule<Lfx>({{Lfx::kShape, 0.5f}, {Lfx::kSpeed, 0.6f}, {Lfx::kShapeControl, 0.9f}});
    blocksOf(state, *m);
}
BENCHMARK(BM_ExtendedLfoWarpedBlock256Voices);

// 32 Euler sub-steps per voice and block.
static void BM_LorenzLfoBlock256Voices(benchmark::State& state)
{
    auto m = runningModule<Znt::ZntLorenzLFO>({{Znt::ZntLorenzLFO::kSpeed, 0.6f}});
    blocksOf(state, *m);
}
BENCHMARK(BM_LorenzLfoBlock256Voices);

static void BM_SegmentEnvelopeTick(benchmark::State& state)
{
    Olvex::J5M::SegmentEnvelope env;
    env.lengths = {10, 300, 300, 300, 0, 300};
    env.attackCurve = env.decay1Curve = env.decay2Curve = env.releaseCurve = 0.99f;
    env.mode = Olvex::J5M::SegmentEnvelope::kModeLoop;
    env.start();
    for (auto _ : state)
    {
        env.tick();
        benchmark::DoNotOptimize(env.level);
    }
    state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SegmentEnvelopeTick);

static void BM_SimpleLfoTick(benchmark::State& state)
{
    Tolvane::Dsp::SimpleLfo<float> lfo;
    lfo.shape = 3;
    lfo.increment = 0.0123f;
    lfo.restart(-0.5f, false);
    for (auto _ : state)
    {
        lfo.step();
        benchmark::DoNotOptimize(lfo.value);
    }
    state.counters["ns_per_tick"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SimpleLfoTick);
