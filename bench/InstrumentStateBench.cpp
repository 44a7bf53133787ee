// Saving and loading a large instrument state: 8 layers of 20 modules each.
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

class FxVoice : public Znt::ZntPlugin::ZntVoice
{
public:
    explicit FxVoice(Znt::ZntPlugin* owner) : ZntVoice(owner) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float**, float**, int, int) noexcept override { return true; }
};

class OscVoice : public Znt::ZntOsc::OscVoice
{
public:
    explicit OscVoice(Znt::ZntOsc* owner) : Znt::ZntOsc::OscVoice(owner) {}
    bool render(float**, float**, int, int) noexcept override { return true; }
    void setNote(float) noexcept override {}
};

class ModVoice : public Znt::ZntModulator::ModulatorVoice
{
public:
    explicit ModVoice(Znt::ZntModulator* owner) : ModulatorVoice(owner) {}
    float getValue(int) override { return 0.0f; }
};

template <typename Kind, typename Voice, const Znt::ZntPluginInfo& Info>
class Module : public Kind
{
public:
    Module(Znt::IModuleHost* host, const std::string& uid) : Kind(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, this->getProcessingLevel() != 0 ? 1 : 8);
    }
};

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
        picojson::parse(empty, R"({"path":"@ZntInstrument"})");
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
