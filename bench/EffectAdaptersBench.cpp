// Effect adapters: the adapter's render overhead against the probe effect's process called
// directly (128-frame spans, time per sample), the per-block hook with and without a tempo change
// (time per call), and a transport clear of an adapter at level 0 with 256 pooled voices (time per
// clear, which prepares the one shared effect once).

#include "engine/adapters/ZntJ5Effect.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/Executionner.h"
#include "kernel/VstPlugin.h"
#include "tests/engine/adapters/ProbeEffect.h"

#include "bench/BenchModuleHost.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace EffectAdaptersBench
{

namespace
{
using V3Test::Adapters::ProbeAdapter;
using V3Test::Adapters::ProbeEffect;

constexpr int kSpan = 128;

using V3Bench::DestroyModule;
using HostedInstrument = V3Bench::BenchModuleHost;

struct Rig
{
    explicit Rig(std::uint8_t level)
    {
        V3Test::Adapters::registerProbes();
        adapter.reset(static_cast<ProbeAdapter*>(Znt::EffectsFactory::instance()->createPlugin("@J5Probe", &host, "bench")));
        adapter->setInstrument(&host);
        adapter->start();
        adapter->setProcessingLevel(level);
        adapter->rebuildVoices(false, true);
        host.plugin.clearTempoChanged();
    }
    float** channels() noexcept
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }

    HostedInstrument host;
    std::unique_ptr<ProbeAdapter, DestroyModule> adapter;
    std::vector<float> left = std::vector<float>(kSpan, 0.5f), right = left;
    float* pointers[2] = {};
};

void BM_J5ProbeProcessDirect(benchmark::State& state)
{
    Rig rig(1);
    ProbeEffect& probe = rig.adapter->getEffect();
    for (auto _ : state)
    {
        std::uint64_t flags = 0;
        probe.process(rig.channels(), rig.channels(), kSpan, &flags, 0);
        probe.clearLog();
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kSpan);
    state.SetLabel("items = samples");
}
BENCHMARK(BM_J5ProbeProcessDirect);

void BM_J5AdapterRender(benchmark::State& state)
{
    Rig rig(1);
    ProbeEffect& probe = rig.adapter->getEffect();
    for (auto _ : state)
    {
        rig.adapter->render(rig.channels(), rig.channels(), 0, kSpan);
        probe.clearLog();
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kSpan);
    state.SetLabel("items = samples");
}
BENCHMARK(BM_J5AdapterRender);

void BM_J5AdapterBeginBlock(benchmark::State& state)
{
    const bool tempoChanges = state.range(0) != 0;
    Rig rig(1);
    ProbeEffect& probe = rig.adapter->getEffect();
    float tempo = 100.0f;
    for (auto _ : state)
    {
        if (tempoChanges)
            rig.host.plugin.updateTempo(tempo = tempo > 180.0f ? 100.0f : tempo + 1.0f);
        rig.adapter->beginBlock();
        rig.host.plugin.clearTempoChanged();
        probe.clearLog();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(tempoChanges ? "items = calls, tempo changed" : "items = calls, tempo steady");
}
BENCHMARK(BM_J5AdapterBeginBlock)->Arg(0)->Arg(1);

void BM_J5AdapterTransportClear256Voices(benchmark::State& state)
{
    Rig rig(0);
    rig.adapter->getJ5Settings().setClearOnTransportStop(true);
    ProbeEffect& probe = rig.adapter->getEffect();
    for (auto _ : state)
    {
        rig.adapter->transportStopped();
        probe.clearLog();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = clears, 256 pooled voices");
}
BENCHMARK(BM_J5AdapterTransportClear256Voices);
} // namespace
} // namespace EffectAdaptersBench
