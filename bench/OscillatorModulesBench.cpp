// Cost of the oscillator modules' voices as the engine runs them: "per_voice_sample" reads as
// time per voice-sample of a module voice (eight voices rendered per 128-frame block, control
// tick included), for the six Perihelon render routines and the Quillo voice.
// The instrument benchmark plays 64 Perihelon voices in one layer in 128-frame spans and reports
// "voices_per_core": how many such voices one core renders in real time at 44.1 kHz.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "platform/base/FlushDenormalsScope.h"

#include <benchmark/benchmark.h>


#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 128;
constexpr int voicesPerModule = 8;

struct Destroy
{
    void operator()(Znt::ZntOsc* module) const { module->destroy(); }
};

template <typename M>
std::unique_ptr<M, Destroy> makeModule()
{
    std::unique_ptr<M, Destroy> m(new M(nullptr, "bench"));
    m->start();
    m->setProcessingLevel(0);
    m->rebuildVoices(false, false);
    return m;
}

template <typename M>
void renderVoices(benchmark::State& state, M& module)
{
    for (int k = 0; k < voicesPerModule; ++k)
        module.noteOn(static_cast<std::uint8_t>(48 + 3 * k), 100, 0, nullptr);
    std::vector<float> left(blockSize), right(blockSize);
    float* outputs[2] = {left.data(), right.data()};
    Tolvane::FlushDenormalsScope flush; // the mode the plug-in object renders in
    for (auto _ : state)
    {
        module.beginBlock();
        module.renderAdding(nullptr, outputs, 0, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_voice_sample"] = benchmark::Counter(voicesPerModule * blockSize,
                                                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Args: high quality (0/1), "oversampleAmount" (0..2). Both oscillators, ring, noise and both
    filters with resonance take part. */
void BM_PerihelonVoice(benchmark::State& state)
{
    using Znt::Osc::PerihelonOsc;
    auto osc = makeModule<PerihelonOsc>();
    osc->getPerihelonSettings().hiq = state.range(0) != 0;
    osc->getPerihelonSettings().oversampleAmount = state.range(1);
    osc->setParameterValue(PerihelonOsc::kSawLevel1, 0.6f);
    osc->setParameterValue(PerihelonOsc::kOsc2Out, 0.5f);
    osc->setParameterValue(PerihelonOsc::kRingModOut, 0.3f);
    osc->setParameterValue(PerihelonOsc::kOsc2ToOsc1Fm, 0.2f);
    osc->setParameterValue(PerihelonOsc::kPreFilterNoise, 0.1f);
    osc->setParameterValue(PerihelonOsc::kCutoff1, 0.8f);
    osc->setParameterValue(PerihelonOsc::kRes1, 0.4f);
    osc->setParameterValue(PerihelonOsc::kCutoff2, 0.7f);
    osc->setParameterValue(PerihelonOsc::kRes2, 0.4f);
    renderVoices(state, *osc);
}
BENCHMARK(BM_PerihelonVoice)->ArgNames({"hq", "oversample"})->ArgsProduct({{0, 1}, {0, 1, 2}});

void BM_QuilloVoice(benchmark::State& state)
{
    namespace P = Znt::Osc::Quillo::Parameter;
    auto osc = makeModule<Znt::Osc::QuilloOsc>();
    for (int k = 0; k < 4; ++k)
    {
        osc->setParameterValue(P::shape1 + k, 0.2f * static_cast<float>(k + 1));
        osc->setParameterValue(P::level1 + k, 0.25f);
        osc->setParameterValue(P::transpose1 + k, 0.5f + 0.05f * static_cast<float>(k));
    }
    renderVoices(state, *osc);
}
BENCHMARK(BM_QuilloVoice);

/** One layer with a Perihelon oscillator (the saw-lead settings: saws, resonant low-pass, high
    quality at 2x), 64 held notes, rendered by the instrument in 128-frame spans. */
void BM_InstrumentPerihelonVoices(benchmark::State& state)
{
    using Znt::Osc::PerihelonOsc;
    constexpr int voices = 64;
    PerihelonOsc::registerType();
    Znt::InstrumentProject project;
    Znt::ZntInstrument instrument(&project, "Instrument");
    instrument.setUidGenerator([n = 0]() mutable { return "bench" + std::to_string(++n); });
    instrument.start();
    Znt::ZntLayer* layer = instrument.addLayer();
    auto* osc = static_cast<PerihelonOsc*>(layer->addOscillator("@Perihelon", "osc"));
    if (osc == nullptr)
    {
        state.SkipWithError("no @Perihelon oscillator");
        return;
    }
    layer->scriptSetPolyphony(voices);
    osc->getPerihelonSettings().hiq = true;
    osc->getPerihelonSettings().oversampleAmount = 1;
    osc->setParameterValue(PerihelonOsc::kSqrLevel1, 0.0f);
    osc->setParameterValue(PerihelonOsc::kSawLevel1, 1.0f);
    osc->setParameterValue(PerihelonOsc::kOsc2Out, 0.8f);
    osc->setParameterValue(PerihelonOsc::kCutoff1, 0.8f);
    osc->setParameterValue(PerihelonOsc::kRes1, 0.35f);
    // The instrument's audio road with layer voices for the layer.
    Znt::InstrumentAudioProcessor road(instrument);
    Znt::LayerAudioRegistry layerAudio;
    layerAudio.add(*layer, &road.getPitchBendSettings(), layer->getMaxVoices()).beginBlock();
    road.setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
    road.start(Znt::InstrumentProcessingSettings{}, 44100.0f);

    std::vector<float> left(blockSize), right(blockSize);
    float* outputs[2] = {left.data(), right.data()};
    Tolvane::FlushDenormalsScope flush; // the mode the plug-in object renders in
    for (int k = 0; k < voices; ++k)
    {
        const std::uint8_t noteOn[4] = {0x90, static_cast<std::uint8_t>(30 + k), 100, 0};
        road.processMidiMessage(noteOn);
    }
    for (auto _ : state)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        road.processBlock(nullptr, nullptr, outputs, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    {
        auto manager = layer->readVoiceManager();
        state.counters["voices"] = manager ? manager->getNumActiveVoices() : 0;
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(voices * static_cast<double>(blockSize) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
    instrument.stop();
}
BENCHMARK(BM_InstrumentPerihelonVoices)->Unit(benchmark::kMicrosecond);
} // namespace
