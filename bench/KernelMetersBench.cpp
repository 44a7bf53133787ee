#include "kernel/TuningScale.h"
#include "kernel/VuMeterProvider.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Tolvane;

// One 512-frame stereo block through a listened-to meter; reports the cost per sample.
static void BM_VuMeterProcessStereo512(benchmark::State& state)
{
    constexpr int frames = 512;
    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        right[static_cast<std::size_t>(i)] = -0.25f * std::cos(0.013f * static_cast<float>(i));
    }
    const float* channels[2] = {left.data(), right.data()};
    VuMeterProvider meter(2);
    meter.addListener();
    for (auto _ : state)
    {
        auto levels = meter.process(channels, 0, frames);
        benchmark::DoNotOptimize(levels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * 2);
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames * 2,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VuMeterProcessStereo512);

// Note-to-frequency over the table range (lookup and interpolation) and beyond it (folding).
static void BM_NoteToFrequency(benchmark::State& state)
{
    const float low = static_cast<float>(state.range(0));
    const float high = static_cast<float>(state.range(1));
    constexpr int calls = 1024;
    std::vector<float> notes(calls);
    for (int i = 0; i < calls; ++i)
        notes[static_cast<std::size_t>(i)] = low + (high - low) * static_cast<float>(i) / calls;
    const TuningScale& scale = TuningScale::getDefault();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float n : notes)
            sum += scale.noteToFrequency(n);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * calls,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NoteToFrequency)->Args({0, 127})->Args({-60, 0})->Args({127, 200});
