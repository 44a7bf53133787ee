// ModernAnalogV2 voice path: the two oscillator units of a voice at 4x with linear FM and ring
// modulation, and one waveform routine per internal sample. Costs are reported per sample.
#include "dsp/synths/modernanalog/ModernAnalogV2OscillatorUnit.h"

#include <benchmark/benchmark.h>

namespace
{
using Olvex::J5M::ModernAnalogV2OscillatorUnit;
using Olvex::J5M::ModernAnalogV2Waveforms;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void startUnit(ModernAnalogV2OscillatorUnit& u, int item, int fmMode)
{
    ModernAnalogV2OscillatorUnit::StartSettings s;
    s.item = item;
    s.oversampling = 4;
    s.fmMode = fmMode;
    s.noise = true;
    u.start(s);
    u.setP1(0.7f);
    u.setP2(0.3f);
    u.setP3(0.4f);
    u.setP4(0.5f);
    u.setP5(0.2f);
    u.setP6(0.0f);
    u.setFm(0.3f, 0.0f);
    u.setSubCutoff(1500.0f);
    u.setRingCutoff(8000.0f);
}

void modernAnalogV2OscillatorPairAt4x(benchmark::State& state)
{
    ModernAnalogV2OscillatorUnit a, b;
    startUnit(a, 0, 0);
    startUnit(b, 1, 1);
    ModernAnalogV2OscillatorUnit::Outputs oa, ob;
    ModernAnalogV2OscillatorUnit::SyncReport report;
    for (auto _ : state)
    {
        for (int i = 0; i < 512; ++i)
        {
            a.render(220.0f, nullptr, &report, nullptr, nullptr, oa);
            b.render(331.0f, &report, nullptr, a.internalSamples(), a.internalSamples(), ob);
        }
        benchmark::DoNotOptimize(ob.ring);
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0, perItem);
}
BENCHMARK(modernAnalogV2OscillatorPairAt4x);

void modernAnalogV2SawRoutine(benchmark::State& state)
{
    ModernAnalogV2Waveforms::WaveState s;
    s.reset();
    const ModernAnalogV2Waveforms::Coefficients c;
    float p = 0.0f, y = 0.0f;
    const float inc = 440.0f / 192000.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 2048; ++i)
        {
            y += ModernAnalogV2Waveforms::plainSaw(s, c, p, inc);
            p += inc;
            p -= p >= 1.0f ? 1.0f : 0.0f;
        }
        benchmark::DoNotOptimize(y);
    }
    state.counters["time_per_internal_sample"] = benchmark::Counter(2048.0, perItem);
}
BENCHMARK(modernAnalogV2SawRoutine);
} // namespace

#include "dsp/synths/modernanalog/ModernAnalogV2Resampler.h"

namespace
{
// The half-rate path at 96 kHz: one host frame, with the internal samples written by a trivial source.
void modernAnalogV2HalfRateResampler(benchmark::State& state)
{
    Olvex::J5M::ModernAnalogV2Resampler res;
    res.setRates(96000.0f, 48000.0f);
    float left[512], right[512];
    float value = 0.0f;
    auto source = [&value](float* l, float* r, int count) {
        for (int k = 0; k < count; ++k)
        {
            value = value > 1.0f ? -1.0f : value + 0.01f;
            l[k] = r[k] = value;
        }
    };
    for (auto _ : state)
    {
        res.process(source, left, right, 512);
        benchmark::DoNotOptimize(left[511]);
    }
    state.counters["time_per_host_sample"] = benchmark::Counter(512.0, perItem);
}
BENCHMARK(modernAnalogV2HalfRateResampler);
} // namespace

#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "tests/support/dsp/TestPatch.h"

namespace
{
// The engine with no voice sounding: per block only the engine-level modulators (three LFOs, two
// Mod LFOs, two random modulators) tick, once per 32 internal samples.
void modernAnalogV2EngineModulators(benchmark::State& state)
{
    J5Test::TestPatch patch{16};
    Olvex::J5M::ModernAnalogV2 engine(&patch, &patch.info);
    float left[512] = {}, right[512] = {};
    float* out[2] = {left, right};
    for (auto _ : state)
    {
        std::uint64_t flags = 0;
        engine.process(out, out, 512, &flags, 0);
        benchmark::DoNotOptimize(left[511]);
    }
    state.counters["time_per_control_period"] = benchmark::Counter(512.0 / 32.0, perItem);
}
BENCHMARK(modernAnalogV2EngineModulators);
} // namespace
