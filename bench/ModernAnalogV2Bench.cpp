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

namespace
{
using Mav2Rows = Olvex::J5M::ModernAnalogV2Parameters;

void setMav2Item(Olvex::J5M::xvDSP& node, int row, int item)
{
    for (int k = 0; k <= 1000; ++k)
        if (Mav2Rows::index(row, k / 1000.0f) == item)
        {
            node.setParameter(row, k / 1000.0f);
            return;
        }
}

/** Renders 512-frame blocks of an engine holding one key; reports per voice-sample. */
void runMav2Voices(benchmark::State& state, Olvex::J5M::ModernAnalogV2& engine)
{
    float left[512] = {}, right[512] = {};
    float* out[2] = {left, right};
    std::uint64_t flags = 0;
    engine.process(out, out, 512, &flags, 0); // play-mode changes free the voices at the next block
    Olvex::J5M::xvEvent on = J5Test::noteStart(57, 100);
    engine.processEvent(&on);
    engine.process(out, out, 512, &flags, 0);
    const int voices = engine.getVoiceCount();
    for (auto _ : state)
    {
        flags = 0;
        engine.process(out, out, 512, &flags, 0);
        benchmark::DoNotOptimize(left[511]);
    }
    state.counters["voices"] = voices;
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * (voices > 0 ? voices : 1), perItem);
}

// One voice oversampled 4x through both filters, with all 40 matrix routes on.
void modernAnalogV2VoiceAt4xTwoFilters40Routes(benchmark::State& state)
{
    J5Test::TestPatch patch{16};
    Olvex::J5M::ModernAnalogV2 engine(&patch, &patch.info);
    setMav2Item(engine, Mav2Rows::oversampling, 3);
    engine.setParameter(Mav2Rows::filt1On, 1.0f);
    engine.setParameter(Mav2Rows::filt2On, 1.0f);
    setMav2Item(engine, Mav2Rows::polyMode, 2);
    for (int r = 0; r < 40; ++r)
    {
        const int on = r < 20 ? Mav2Rows::mmOn1 + r : Mav2Rows::mm2On1 + r - 20;
        const int src = r < 20 ? Mav2Rows::mmSrc1 + r : Mav2Rows::mm2Src1 + r - 20;
        const int depth = r < 20 ? Mav2Rows::mmDepth1 + r : Mav2Rows::mm2Depth1 + r - 20;
        const int dst = r < 20 ? Mav2Rows::mmDst1 + r : Mav2Rows::mm2Dst1 + r - 20;
        engine.setParameter(on, 1.0f);
        setMav2Item(engine, src, 5 + r % 10);
        engine.setParameter(depth, 0.55f);
        setMav2Item(engine, dst, 7 + r % 40);
    }
    runMav2Voices(state, engine);
}
BENCHMARK(modernAnalogV2VoiceAt4xTwoFilters40Routes);

// One key in "Smart" unison with a voice limit of 10: ten voices.
void modernAnalogV2SmartUnisonTenVoices(benchmark::State& state)
{
    J5Test::TestPatch patch{16};
    Olvex::J5M::ModernAnalogV2 engine(&patch, &patch.info);
    setMav2Item(engine, Mav2Rows::polyMode, 2);
    engine.setParameter(Mav2Rows::unison, 1.0f);
    setMav2Item(engine, Mav2Rows::unisonVoices, 9);
    setMav2Item(engine, Mav2Rows::polyphonie, 10);
    runMav2Voices(state, engine);
}
BENCHMARK(modernAnalogV2SmartUnisonTenVoices);
} // namespace
