// Saving and loading a large instrument state: 8 layers of 20 modules each.
#include "kernel/JsonObject.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/MainThread.h"
#include "kernel/VoiceManager.h"
#include "tests/support/engine/StandInModules.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
constexpr int kLayers = 8;
constexpr int kModulesPerLayer = 20;

const Znt::ZntPluginInfo oscInfo{"benchStateOsc", "Osc", "Bench", 0x18, 0, 0.5f};
const Znt::ZntPluginInfo fxInfo{"benchStateFx", "Fx", "Bench", 0x18, 0, 0.25f};
const Znt::ZntPluginInfo modInfo{"benchStateMod", "Mod", "Bench", 0x18, 0, 0.1f};

template <typename Kind, typename Voice, const Znt::ZntPluginInfo& Info>
using Module = V3Test::StandInModule<Kind, Voice, Info, 8>;
using FxVoice = V3Test::SilentEffectVoice;
using OscVoice = V3Test::SilentOscVoice;
using ModVoice = V3Test::SilentModulatorVoice;

struct LargeInstrument
{
    LargeInstrument()
    {
        Tolvane::setMainThread();
        Znt::registerModuleType<Znt::ZntOsc, Module<Znt::ZntOsc, OscVoice, oscInfo>>(oscInfo);
        Znt::registerModuleType<Znt::ZntEffect, Module<Znt::ZntEffect, FxVoice, fxInfo>>(fxInfo);
        Znt::registerModuleType<Znt::ZntModulator, Module<Znt::ZntModulator, ModVoice, modInfo>>(modInfo);
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "bench");
        picojson::value empty;
        (void)Tolvane::JsonText::parse(R"({"path":"@ZntInstrument"})", empty);
        instrument->loadPreset(empty);
        for (int l = 0; l < kLayers; ++l)
        {
            Znt::ZntLayer* layer = instrument->addLayer();
            const std::string prefix = "l" + std::to_string(l) + "_";
            for (int m = 0; m < kModulesPerLayer; ++m)
            {
                const std::string uid = prefix + std::to_string(m);
                if (m % 3 == 0)
                    layer->addOscillator(oscInfo.id, uid);
                else if (m % 3 == 1)
                    layer->addEffect(fxInfo.id, uid);
                else
                    layer->addModulator(modInfo.id, uid);
            }
        }
        text = instrument->Tolvane::Serializable::getState(false);
    }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    std::string text;
};

void setCounters(benchmark::State& state, const LargeInstrument& large)
{
    state.SetItemsProcessed(state.iterations() * kLayers * kModulesPerLayer);
    state.counters["modules"] = kLayers * kModulesPerLayer;
    state.counters["stateBytes"] = static_cast<double>(large.text.size());
}

void BM_InstrumentStateSave(benchmark::State& state)
{
    LargeInstrument large;
    for (auto _ : state)
    {
        std::string text = large.instrument->Tolvane::Serializable::getState(false);
        benchmark::DoNotOptimize(text.data());
    }
    setCounters(state, large);
}
BENCHMARK(BM_InstrumentStateSave)->Unit(benchmark::kMillisecond);

void BM_InstrumentStateLoad(benchmark::State& state)
{
    LargeInstrument large;
    for (auto _ : state)
    {
        const bool loaded = large.instrument->Tolvane::Serializable::setState(large.text);
        benchmark::DoNotOptimize(loaded);
    }
    setCounters(state, large);
}
BENCHMARK(BM_InstrumentStateLoad)->Unit(benchmark::kMillisecond);
} // namespace
