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

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using V3Test::Adapters::ProbeAdapter;
using V3Test::Adapters::ProbeEffect;

constexpr int kSpan = 128;

/** A plug-in object without a host, so the module sees a tempo and its changed flag. */
class BarePlugin : public Tolvane::VstPlugin
{
public:
    BarePlugin() : VstPlugin(&answerNothing, nullptr, nullptr, nullptr, nullptr) {}

private:
    static VstIntPtr answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};

/** The least an instrument must answer: a hub that leads to the plug-in object. */
class HostedInstrument : public Znt::IModuleHost
{
public:
    Znt::PluginEvents* getEventHub() noexcept override { return &hostedHub; }
    Znt::PluginsRegistryHolder* getUidRegistry() noexcept override { return nullptr; }
    const Znt::ModuleProjectSettings* getProjectSettings() const noexcept override { return &settings; }
    const picojson::value* getOverrideSettings(const std::string&) const override { return nullptr; }
    Znt::ITempoDivisions* getTempoDivisions() noexcept override { return nullptr; }
    std::unique_ptr<Znt::ITempoDivisions> createTempoDivisions() override { return nullptr; }
    const Tolvane::TuningScale* getTuningScale() const noexcept override { return nullptr; }
    void registerModule(Znt::ZntPlugin*) override {}
    void unregisterModule(Znt::ZntPlugin*) override {}
    void notifyLayoutChanged(bool) override {}
    Znt::ZntPlugin* duplicateModule(Znt::ZntPlugin*) override { return nullptr; }
    void acquireReader() noexcept override {}
    void releaseReader() noexcept override {}
    void beginRenderSuspension() noexcept override {}
    void endRenderSuspension() noexcept override {}
    std::string generateUid() override { return "bench"; }
    std::int64_t nextUidCopyCounter() noexcept override { return ++copies; }
    bool isLoadingPreset() const noexcept override { return false; }
    Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept override { return nullptr; }
    Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept override { return nullptr; }
    void addPendingLinkCount(int) override {}

    BarePlugin plugin;
    Znt::PluginEvents hostedHub{&plugin};
    Znt::ModuleProjectSettings settings;
    std::int64_t copies = 0;
};

struct DestroyModule
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};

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
