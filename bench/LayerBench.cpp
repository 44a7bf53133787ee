// Costs of the layer voices and the instrument's audio road. Counters: "per_voice_sample" is
// the time per voice and frame, "per_sample" per output frame, "per_span" per 128-frame span.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"
#include "kernel/VoiceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
const Znt::ZntPluginInfo stubInfo{"lbStub", "Bench Osc Stub", "Bench", 0x0008, 0, 0.25f};

/** An oscillator stub: a ramp per voice, so each voice does a little real work. */
class StubOsc : public Znt::ZntOsc
{
public:
    class Voice : public OscVoice
    {
    public:
        explicit Voice(StubOsc* owner) : OscVoice(owner) {}
        void setNote(float note) noexcept override { step = 0.0001f * note; }
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            for (int i = offset; i < offset + count; ++i)
            {
                phase += step;
                if (phase > 1.0f)
                    phase -= 2.0f;
                outputs[0][i] += phase;
                outputs[1][i] -= phase;
            }
            return true;
        }
        float phase = 0.0f;
        float step = 0.0f;
    };
    StubOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return stubInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getMaxVoices());
    }
};

/** An instrument with layers of `oscs` stubs each, rendered through the audio road. */
struct Bench
{
    Bench(int layers, int oscs, int pool)
    {
        Tolvane::setMainThread();
        Znt::registerModuleType<Znt::ZntOsc, StubOsc>(stubInfo);
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "bench");
        instrument->start();
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        for (int l = 0; l < layers; ++l)
        {
            Znt::ZntLayer* layer = instrument->addLayer();
            for (int o = 0; o < oscs; ++o)
                layer->addOscillator("lbStub", "");
            layer->getLayerSettings().polyphony = pool;
            audio.push_back(&registry.add(*layer, &road->getPitchBendSettings(), pool));
            this->layers.push_back(layer);
        }
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &registry);
        road->start({}, instrument->getSampleRate());
    }
    ~Bench() { instrument.reset(); }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
    Znt::LayerAudioRegistry registry;
    std::vector<Znt::LayerAudioProcessor*> audio;
    std::vector<Znt::ZntLayer*> layers;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    float* outs[2] = {left.data(), right.data()};
};

void BM_LayerVoices64x4Oscillators(benchmark::State& state)
{
    Bench b(1, 4, 64);
    auto manager = b.layers[0]->readVoiceManager();
    for (int k = 0; k < 64; ++k)
        manager->noteOn(static_cast<std::uint8_t>(30 + k), 100, 0, nullptr);
    for (auto _ : state)
    {
        manager->renderReplacing(nullptr, b.outs, 0, 128);
        benchmark::DoNotOptimize(b.left[127]);
    }
    const double voiceSamples = 64.0 * 128.0;
    state.counters["per_voice_sample"] =
        benchmark::Counter(voiceSamples * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = manager->getNumActiveVoices();
}
BENCHMARK(BM_LayerVoices64x4Oscillators);

void BM_LayerNoteChurn(benchmark::State& state)
{
    Bench b(1, 4, 64);
    b.layers[0]->getLayerSettings().polyphony = 16;
    auto* manager = static_cast<Znt::LayerVoiceManager*>(b.layers[0]->voiceManagerSlot().writerView());
    manager->setPolyphony(16);
    Znt::LayerAudioProcessor& audio = *b.audio[0];
    int key = 0;
    for (auto _ : state)
    {
        // 10 notes per 128-frame span: about 3400 note-ons per second at 44.1 kHz, with stealing.
        for (int n = 0; n < 10; ++n)
        {
            const std::uint8_t on[4] = {0x90, static_cast<std::uint8_t>(36 + key % 48), 100, 0};
            const std::uint8_t off[4] = {0x80, static_cast<std::uint8_t>(36 + (key + 40) % 48), 0, 0};
            audio.processMidiMessage(on, true);
            audio.processMidiMessage(off, true);
            ++key;
        }
        audio.beginBlock();
        audio.render(nullptr, b.outs, {0, 128, 0});
    }
    // Each span carries 10 note pairs and renders the voices that sound meanwhile.
    state.counters["per_span"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_note_incl_render"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerNoteChurn);

void BM_InstrumentFourLayersSixteenVoices(benchmark::State& state)
{
    Bench b(4, 2, 16);
    for (auto* layer : b.layers)
    {
        auto manager = layer->readVoiceManager();
        for (int k = 0; k < 16; ++k)
            manager->noteOn(static_cast<std::uint8_t>(40 + k), 100, 0, nullptr);
        layer->active = true;
    }
    for (auto _ : state)
    {
        std::fill(b.left.begin(), b.left.begin() + 128, 0.0f);
        std::fill(b.right.begin(), b.right.begin() + 128, 0.0f);
        b.road->processBlock(nullptr, nullptr, b.outs, 128);
        benchmark::DoNotOptimize(b.left[127]);
    }
    state.counters["per_sample"] =
        benchmark::Counter(128.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_voice_sample"] = benchmark::Counter(64.0 * 128.0 * static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstrumentFourLayersSixteenVoices);
} // namespace
