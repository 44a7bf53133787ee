// The adapted DSP effects, one benchmark line per registered "@J5" id: rendering white noise
// through the module at 44100 Hz in 128-frame spans (time per sample), so a pathological port
// shows, and one re-prepare of its effect at an unchanged rate (time per call), which transport
// clears, suspends and voice starts do on the audio thread.

#include "engine/adapters/AdapterModules.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/FastRandom.h"
#include "kernel/VstPlugin.h"

#include "bench/BenchModuleHost.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace AdaptedEffectsBench
{

namespace
{
constexpr int kSpan = 128;

using V3Bench::DestroyModule;
using BenchHost = V3Bench::BenchModuleHost;

/** The module of id, started at level 1 with its global voice running, and a noise span. */
struct Rig
{
    explicit Rig(const std::string& id)
    {
        Znt::registerAdapterModules();
        module.reset(Znt::EffectsFactory::instance()->createPlugin(id, &host, "bench"));
        if (!module)
            return;
        module->setInstrument(&host);
        module->start();
        module->setProcessingLevel(1);
        module->rebuildVoices(false, true);
        Tolvane::Dsp::FastRandom noise;
        for (std::size_t i = 0; i < noiseLeft.size(); ++i)
        {
            noiseLeft[i] = 0.25f * noise.bipolar();
            noiseRight[i] = 0.25f * noise.bipolar();
        }
    }
    void renderSpan() noexcept
    {
        left = noiseLeft;
        right = noiseRight;
        float* channels[2] = {left.data(), right.data()};
        module->beginBlock();
        module->render(channels, channels, 0, kSpan);
    }

    BenchHost host;
    std::unique_ptr<Znt::ZntEffect, DestroyModule> module;
    std::vector<float> noiseLeft = std::vector<float>(kSpan), noiseRight = noiseLeft;
    std::vector<float> left = noiseLeft, right = noiseLeft;
};

void renderThroughModule(benchmark::State& state, const std::string& id)
{
    Rig rig(id);
    if (!rig.module)
    {
        state.SkipWithError("not registered");
        return;
    }
    for (int i = 0; i < 64; ++i) // past fade-ins and first-block work
        rig.renderSpan();
    for (auto _ : state)
    {
        rig.renderSpan();
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kSpan);
    state.SetLabel("items = samples, 44100 Hz, 128-frame spans");
}

void rePrepare(benchmark::State& state, const std::string& id)
{
    Rig rig(id);
    if (!rig.module)
    {
        state.SkipWithError("not registered");
        return;
    }
    rig.renderSpan();
    for (auto _ : state)
        rig.module->sampleRateChanged(44100.0f); // prepares the effect again at the same sizes
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = re-prepares");
}

const bool registered = [] {
    for (std::size_t row : Znt::adaptedEffectRows())
    {
        const std::string id(Znt::j5EffectTable[row].id);
        benchmark::RegisterBenchmark(("BM_AdaptedRender/" + id).c_str(), renderThroughModule, id);
        benchmark::RegisterBenchmark(("BM_AdaptedRePrepare/" + id).c_str(), rePrepare, id);
    }
    return true;
}();
} // namespace
} // namespace AdaptedEffectsBench
