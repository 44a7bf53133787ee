// Tempo-sync look-ups, which modules make on the audio thread for every synced rate or time.

#include "engine/content/ZntProject.h"

#include <benchmark/benchmark.h>

namespace
{
struct Project : Znt::ZntProject
{
    Project() { tempoDivisions.setBuiltInTable(); }
};

void BM_TempoSyncedRate(benchmark::State& state)
{
    Project project;
    const auto& list = project.tempoDivisions.getSelectedDivisions();
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(list.getSyncedRate(project, 128.0f, x));
        x = x >= 1.0f ? 0.0f : x + 0.001f;
    }
    state.SetLabel("per call");
}
BENCHMARK(BM_TempoSyncedRate);

void BM_TempoSyncedTime(benchmark::State& state)
{
    Project project;
    project.flipTempoSyncDelays = true;
    const auto& list = project.tempoDivisions.getSelectedDivisions();
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(list.getSyncedTime(project, 1.0f / 128.0f, x));
        x = x >= 1.0f ? 0.0f : x + 0.001f;
    }
    state.SetLabel("per call");
}
BENCHMARK(BM_TempoSyncedTime);
} // namespace
