// Cost of the filter modules' voices rendering 128-frame spans, per voice-sample, and the
// 64-voice × 2-channel × 44.1 kHz load as voices per core in real time.

#include "engine/filters/OneZeroLowpassEffect.h"
#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "engine/filters/ZntAllpassFilter.h"
#include "engine/filters/ZntDarnexFilters.h"
#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/ZntSh101Filter.h"
#include "kernel/FastRandom.h"
#include "kernel/IVoiceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int spanFrames = 128;
constexpr int loadVoices = 64;

struct ModuleDeleter
{
    void operator()(Znt::ZntPlugin* m) const { m->destroy(); }
};

template <typename M>
void BM_FilterModuleVoices(benchmark::State& state)
{
    std::unique_ptr<M, ModuleDeleter> module(new M(nullptr, "bench"));
    module->start();
    module->setProcessingLevel(0);
    auto manager = module->createVoiceManager();
    const int voices = std::min(loadVoices, manager->getPoolSize());
    for (int v = 0; v < voices; ++v)
        static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(v))->startVoice();

    std::vector<float> inL(spanFrames), inR(spanFrames), outL(spanFrames), outR(spanFrames);
    Tolvane::Dsp::FastRandom r;
    for (int i = 0; i < spanFrames; ++i)
    {
        inL[static_cast<std::size_t>(i)] = r.bipolar();
        inR[static_cast<std::size_t>(i)] = r.bipolar();
    }
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    const bool gliding = state.range(0) != 0;
    int block = 0;
    for (auto _ : state)
    {
        ++block;
        for (int v = 0; v < voices; ++v)
        {
            auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(v));
            if (gliding)
                voice->setModulatedValue(5, (block & 1) != 0 ? 0.4f : 0.6f);
            voice->render(ins, outs, 0, spanFrames);
        }
        benchmark::DoNotOptimize(outL.data());
    }
    const double voiceSamples = static_cast<double>(voices) * spanFrames;
    state.counters["per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Voices one core keeps up with at 44.1 kHz: voice-samples per second / 44100.
    state.counters["voices_per_core"] =
        benchmark::Counter(voiceSamples / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntOtaFilter)->Name("OTAF/settled")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntOtaFilter)->Name("OTAF/gliding")->Arg(1);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntSh101Filter)->Name("SH101F/settled")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntSh101Filter)->Name("SH101F/gliding")->Arg(1);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntDarnexVa1Filter)->Name("DRXFVA1")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntDarnexSVFFilter)->Name("DRXFSVF")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntDarnexKorg35Filter)->Name("DRXFKorg35")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntDarnexMoogFilter)->Name("DRXFMoog")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::Filter::ZntDarnexDiodeFilter)->Name("DRXFDiode")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::OneZeroLowpassEffect)->Name("RCSMPL")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::TwoPolesLowpassEffect)->Name("2PLP")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::TwoZeroesHighpassEffect)->Name("2ZHP")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::ZntAllpassFilter)->Name("Allpass/settled")->Arg(0);
BENCHMARK_TEMPLATE(BM_FilterModuleVoices, Znt::ZntAllpassFilter)->Name("Allpass/gliding")->Arg(1);
