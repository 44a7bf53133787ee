// Engine effects: time per sample of the pass-through voice (in place and copying), the VU-meter
// voice, the zero-crossing voice and the 2-D visualizer's capture, each through its module's
// render at the global level.

#include "engine/effects/EffectModules.h"
#include "engine/effects/VuMeterEffect.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace EngineEffectsBench
{

namespace
{
constexpr int kFrames = 512;

struct DestroyModule
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};

/** The effect of type id at the global level with its voice running (no instrument). */
std::unique_ptr<Znt::ZntEffect, DestroyModule> makeEffect(const std::string& id)
{
    Znt::registerEffectModules();
    std::unique_ptr<Znt::ZntEffect, DestroyModule> effect(Znt::EffectsFactory::instance()->createPlugin(id, nullptr, "bench"));
    effect->start();
    effect->setProcessingLevel(1);
    effect->rebuildVoices(false, true);
    if (auto* vu = dynamic_cast<Znt::VuMeterEffect*>(effect.get()))
        vu->getVuMeterProvider()->addListener(); // measuring, as under a display
    return effect;
}

void renderEffect(benchmark::State& state, const std::string& id, bool inPlace)
{
    auto effect = makeEffect(id);
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        inL[static_cast<std::size_t>(i)] = std::sin(0.03f * static_cast<float>(i)) * 0.5f;
        inR[static_cast<std::size_t>(i)] = std::cos(0.05f * static_cast<float>(i)) * 0.5f;
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (auto _ : state)
    {
        effect->beginBlock();
        effect->render(in, inPlace ? in : out, 0, kFrames);
        benchmark::DoNotOptimize(inPlace ? inL.data() : outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["time/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PassThroughInPlace(benchmark::State& state) { renderEffect(state, "@Gain", true); }
void BM_PassThroughCopying(benchmark::State& state) { renderEffect(state, "@Gain", false); }
void BM_VuMeterVoice(benchmark::State& state) { renderEffect(state, "@FXVU", true); }
void BM_ZeroCrossingVoice(benchmark::State& state) { renderEffect(state, "@ZCEXT", true); }
void BM_VisualizerCapture(benchmark::State& state) { renderEffect(state, "@2dvs", true); }

BENCHMARK(BM_PassThroughInPlace);
BENCHMARK(BM_PassThroughCopying);
BENCHMARK(BM_VuMeterVoice);
BENCHMARK(BM_ZeroCrossingVoice);
BENCHMARK(BM_VisualizerCapture);
} // namespace
} // namespace EngineEffectsBench
