// Cost of the multimode filter ("@XPANDF") voices, per voice and frame, for P ∈ {2, 4} ×
// m ∈ {0, 2} × n ∈ {0, 2}: with everything settled (coefficients fixed for the block) and with
// the cutoff gliding (coefficients recomputed every frame; tan only when m = 2). The load
// benchmark renders 64 voices over 512-frame host blocks at 48 kHz and reports the share of real
// time they take.

#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "kernel/FastRandom.h"
#include "kernel/IVoiceManager.h"
#include "kernel/Json.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int hostBlock = 512;
constexpr int loadVoices = 64;
constexpr double loadRate = 48000.0;

struct ModuleDeleter
{
    void operator()(Znt::ZntPlugin* m) const { m->destroy(); }
};

/** A module whose settings select (P, m, n), and voices started from it. */
struct XPanderBenchRig
{
    XPanderBenchRig(int p, int m, int n, int voices) : module(new Znt::XPanderFilterEffect(nullptr, "bench"))
    {
        module->start();
        module->setProcessingLevel(0);
        Znt::XPanderFilterSettingsValues s;
        s.oversample = p == 4 ? 2 : 1;
        s.cutoffApproximationMode = m;
        s.distortionModel = n;
        module->getXPanderSettings().set(s);
        module->setParameterValue(6, 0.6f);
        module->setParameterValue(8, 0.6f);
        module->setParameterValue(9, 0.3f);
        manager = module->createVoiceManager();
        for (int v = 0; v < voices; ++v)
            started.push_back(static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(v)));
        for (auto* v : started)
            v->startVoice();
        Tolvane::Dsp::FastRandom r;
        for (int i = 0; i < hostBlock; ++i)
        {
            inL[static_cast<std::size_t>(i)] = r.bipolar();
            inR[static_cast<std::size_t>(i)] = r.bipolar();
        }
    }
    void renderBlock(bool gliding, int block)
    {
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        for (auto* v : started)
        {
            if (gliding)
                v->setModulatedValue(5, (block & 1) != 0 ? 0.3f : 0.7f);
            v->render(ins, outs, 0, hostBlock);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }

    std::unique_ptr<Znt::XPanderFilterEffect, ModuleDeleter> module;
    std::unique_ptr<Tolvane::IVoiceManager> manager;
    std::vector<Znt::ZntPlugin::ZntVoice*> started;
    std::vector<float> inL = std::vector<float>(hostBlock), inR = std::vector<float>(hostBlock);
    std::vector<float> outL = std::vector<float>(hostBlock), outR = std::vector<float>(hostBlock);
};

/** Args: P, m, n, gliding (0 all settled, 1 cutoff gliding with a 50 ms time: never settles). */
void BM_MultimodeFilterVoice(benchmark::State& state)
{
    XPanderBenchRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), 1);
    const bool gliding = state.range(3) != 0;
    int block = 0;
    for (auto _ : state)
        rig.renderBlock(gliding, ++block);
    state.SetItemsProcessed(state.iterations() * hostBlock);
    // Seconds per frame of one voice (shown with an SI prefix, "n" for ns).
    state.counters["s/frame/voice"] = benchmark::Counter(static_cast<double>(state.iterations() * hostBlock),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** 64 voices, cutoff gliding; "realtime%" = wall time spent rendering / audio time at 48 kHz. */
void BM_MultimodeFilter64VoiceLoad(benchmark::State& state)
{
    XPanderBenchRig rig(static_cast<int>(state.range(0)), 0, 0, loadVoices);
    int block = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        rig.renderBlock(true, ++block);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = static_cast<double>(state.iterations()) * hostBlock / loadRate;
    state.counters["realtime%"] = audio > 0.0 ? 100.0 * spent / audio : 0.0;
    state.SetItemsProcessed(state.iterations() * hostBlock * loadVoices);
}
} // namespace

BENCHMARK(BM_MultimodeFilterVoice)
    ->ArgNames({"P", "m", "n", "glide"})
    ->ArgsProduct({{2, 4}, {0, 2}, {0, 2}, {0, 1}})
    ->Args({4, 1, 1, 0}); // the shipped "saw-xpander-morph" member
BENCHMARK(BM_MultimodeFilter64VoiceLoad)->ArgNames({"P"})->Arg(2)->Arg(4)->UseRealTime();
