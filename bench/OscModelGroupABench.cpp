// Oscillator models of the ModernAnalogV2 bank, first group (Waveshaper, 3 OP FM, Formant,
// Poly-Saw, Poly-Square, Tuned Noise): one bank renders a held 220 Hz note at 48 kHz with middle
// settings and the most ensemble voices. Costs are per voice-sample (a bank is one voice
// oscillator); the bank's size is the memory each voice oscillator holds for all its models.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <benchmark/benchmark.h>

namespace OscModelGroupABench
{

namespace
{
using Olvex::J5M::OscillatorModelBank;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void oscModelGroupA(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    OscillatorModelBank bank;
    bank.start(model, 48000.0f, 0.0f);
    bank.setControls(true, 1.0f, 0.4f, 0.5f, 0.5f, 0.5f, 0.7f, 220.0f);
    float left = 0.0f, right = 0.0f, sum = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 512; ++i)
            sum += bank.render(220.0f, &left, &right);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0, perItem);
    state.counters["bank_bytes_per_voice_oscillator"] = static_cast<double>(sizeof(OscillatorModelBank));
}
// Model indices: 0 Waveshaper, 1 3 OP FM, 2 Formant, 3 Poly-Saw, 4 Poly-Square, 10 Tuned Noise.
BENCHMARK(oscModelGroupA)->ArgName("model")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(10);
} // namespace
} // namespace OscModelGroupABench
