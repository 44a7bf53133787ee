// The Physical, Electric, Feedback, Additive and Organ oscillator models, each rendered through
// its bank at 48 kHz: cost per voice-sample. The Physical and Feedback models hold the largest
// records (their delay lines), reported as bytes per voice oscillator.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace OscModelBBench
{

namespace
{
using Olvex::J5M::OscillatorModelBank;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void oscModelB(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    auto bank = std::make_unique<OscillatorModelBank>();
    bank->start(model, 48000.0f, 0.0f);
    // Middle settings with some sustain and feedback, so every path of the model runs.
    bank->setControls(true, 0.3f, 0.2f, 0.6f, 0.7f, 0.5f, 0.4f, 220.0f);
    float l = 0.0f, r = 0.0f;
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (int i = 0; i < 512; ++i)
            acc += bank->render(220.0f, &l, &r);
        benchmark::DoNotOptimize(acc);
        benchmark::DoNotOptimize(l);
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0, perItem);
    if (model == 5)
        state.counters["bytes_per_voice"] = static_cast<double>(sizeof(bank->physicalModel()));
    if (model == 7)
        state.counters["bytes_per_voice"] = static_cast<double>(sizeof(bank->feedbackModel()));
    if (model == 5 || model == 7)
        state.counters["bank_bytes"] = static_cast<double>(sizeof(OscillatorModelBank));
}
// 5 Physical, 6 Electric, 7 Feedback, 8 Additive, 9 Organ.
BENCHMARK(oscModelB)->DenseRange(5, 9)->ArgName("model");
} // namespace
} // namespace OscModelBBench
