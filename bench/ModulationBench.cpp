#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"
#include "kernel/ModulationTarget.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Tolvane;

namespace
{
struct BenchSource : ModulationSource
{
    explicit BenchSource(ModulationLinkPool* pool) : ModulationSource(pool) {}
    float getValue(int) override { return value; }
    float value = 0.3f;
};

struct BenchTarget : ModulationTarget
{
    BenchTarget() : ModulationTarget(16) {}
    float getUnmodulatedValue(int) noexcept override { return 0.5f; }
    bool isValueBipolar(int) noexcept override { return false; }
};
} // namespace

// One block's modulation pass for 64 voices, each with 8 links spread over 10 parameters.
static void BM_ApplyModulation64Voices(benchmark::State& state)
{
    constexpr int voices = 64, linksPerVoice = 8, parameters = 10;
    ModulationLinkPool pool;
    ModulationLinksModel model;
    for (int l = 0; l < linksPerVoice; ++l)
    {
        const int i = model.addLink();
        model.setLinkParameter(i, l % parameters);
        model.setLinkMode(i, l % 6);
        model.setLinkCurve(i, l);
    }
    std::vector<std::unique_ptr<BenchTarget>> targets;
    std::vector<std::unique_ptr<BenchSource>> sources;
    for (int v = 0; v < voices; ++v)
    {
        targets.push_back(std::make_unique<BenchTarget>());
        sources.push_back(std::make_unique<BenchSource>(&pool));
        for (int l = 0; l < linksPerVoice; ++l)
            sources.back()->popLinkRef()->bind(sources.back().get(), targets.back().get(), model, l);
    }
    for (auto _ : state)
    {
        for (auto& t : targets)
            t->applyModulation();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_voice"] = benchmark::Counter(static_cast<double>(state.iterations()) * voices,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    targets.clear(); // targets first: their links go back to the sources' pool
}
BENCHMARK(BM_ApplyModulation64Voices);
