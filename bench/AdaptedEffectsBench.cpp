// The adapted DSP effects, one benchmark line per registered "@J5" id: rendering white noise
// through the module at 44100 Hz in 128-frame spans (time per sample), so a pathological port
// shows, and one re-prepare of its effect at an unchanged rate (time per call), which transport
// clears, suspends and voice starts do on the audio thread.

#include "engine/adapters/AdapterModules.h"
#include "engine/adapters/J5EffectRows.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/FastRandom.h"
#include "kernel/VstPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSpan = 128;

class BarePlugin : public Tolvane::VstPlugin
{
public:
    BarePlugin() : VstPlugin(&answerNothing, nullptr, nullptr, nullptr, nullptr) {}

private:
    static VstIntPtr answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};

/** The least an instrument must answer: a hub that leads to the plug-in object (44100 Hz). */
class BenchHost : public Znt::IModuleHost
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
