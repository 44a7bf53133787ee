// Cost per sample of the Darnex filters and the Perihelon oscillator kernels and render routines.
// "per_sample" counters read as time per processed sample (per voice-sample for the routines).

#include "engine/darnex/Darnex.h"
#include "engine/oscillators/PerihelonDecimator.h"
#include "engine/oscillators/PerihelonKernels.h"
#include "engine/oscillators/PerihelonNoise.h"
#include "engine/oscillators/PerihelonRenderKernels.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace DarnexBench
{

namespace
{
constexpr int blockSize = 512;

void perSample(benchmark::State& state, double samplesPerIteration)
{
    state.counters["per_sample"] =
        benchmark::Counter(samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<double> noiseBlock()
{
    std::vector<double> x(blockSize);
    unsigned long long s = 1;
    for (double& v : x)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
    }
    return x;
}

template <class Filter, int Output>
void BM_DarnexFilter(benchmark::State& state)
{
    Filter f;
    f.reset(48000.0);
    Darnex::FilterParameters p;
    p.cutoff = 2000.0;
    p.q = 6.0;
    p.saturate = true;
    f.setParameters(p);
    const std::vector<double> in = noiseBlock();
    double sink = 0.0;
    for (auto _ : state)
    {
        f.setParameters(p); // once per block, as callers do
        for (double x : in)
            sink += f.processSample(x)[Output];
        benchmark::DoNotOptimize(sink);
    }
    perSample(state, blockSize);
}

// one line per filter class, reading its main output
BENCHMARK_TEMPLATE(BM_DarnexFilter, Darnex::VA1Filter, Darnex::lowpass1);
BENCHMARK_TEMPLATE(BM_DarnexFilter, Darnex::VASVFilter, Darnex::matchedLowpass2);
BENCHMARK_TEMPLATE(BM_DarnexFilter, Darnex::VAKorg35Filter, Darnex::lowpass2);
BENCHMARK_TEMPLATE(BM_DarnexFilter, Darnex::VAMoogFilter, Darnex::matchedLowpass4);
BENCHMARK_TEMPLATE(BM_DarnexFilter, Darnex::VADiodeFilter, Darnex::matchedLowpass4);

void BM_DarnexBremenFilter(benchmark::State& state)
{
    Darnex::BremenFilter f;
    f.reset(48000.0);
    Darnex::FilterParameters p;
    p.cutoff = 2000.0;
    p.q = 6.0;
    p.type = static_cast<int>(state.range(0));
    p.drive = 3.0;
    p.limit = true;
    f.setParameters(p);
    const std::vector<double> in = noiseBlock();
    double sink = 0.0;
    for (auto _ : state)
    {
        for (double x : in)
            sink += f.processSample(x);
        benchmark::DoNotOptimize(sink);
    }
    perSample(state, blockSize);
}
BENCHMARK(BM_DarnexBremenFilter)->DenseRange(0, 13)->Arg(20);

void BM_DarnexCoefficientUpdate(benchmark::State& state)
{
    Darnex::VADiodeFilter f;
    f.reset(48000.0);
    Darnex::FilterParameters p;
    double cutoff = 100.0;
    for (auto _ : state)
    {
        cutoff = cutoff > 10000.0 ? 100.0 : cutoff * 1.01;
        p.cutoff = cutoff;
        f.setParameters(p);
        benchmark::ClobberMemory();
    }
    state.SetLabel("diode ladder, per update");
}
BENCHMARK(BM_DarnexCoefficientUpdate);

template <bool HighQuality>
void BM_PerihelonKernelStep(benchmark::State& state)
{
    using namespace Znt::Osc::Perihelon;
    OscState s;
    s.noteOn();
    float triangle = 0.0f, sine = 0.0f, sink = 0.0f;
    const float c = feedbackCoefficient(48000.0f, voiceFeedbackConstant);
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            setOscillatorIncrement(s, 0.0183f);
            sink += HighQuality ? stepOscillatorHq(s, triangle, sine, 0.0f, 0.0f, c, 0.5f, 0.3f, 0.2f, 0.1f)
                                : stepOscillator(s, triangle, sine, 0.0f, 0.0f, c, 0.5f, 0.3f, 0.2f, 0.1f);
        }
        benchmark::DoNotOptimize(sink);
    }
    perSample(state, blockSize);
}
BENCHMARK_TEMPLATE(BM_PerihelonKernelStep, false);
BENCHMARK_TEMPLATE(BM_PerihelonKernelStep, true);

void BM_PerihelonNoise(benchmark::State& state)
{
    using namespace Znt::Osc::Perihelon;
    NoiseState noise;
    const int color = static_cast<int>(state.range(0));
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            sink += nextNoise(noise, color);
        benchmark::DoNotOptimize(sink);
    }
    perSample(state, blockSize);
}
BENCHMARK(BM_PerihelonNoise)->Arg(0)->Arg(1)->Arg(2);

void BM_PerihelonDecimator(benchmark::State& state)
{
    Znt::Osc::Perihelon::HalfBandDecimator d;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            sink += d.process(static_cast<float>(i & 7), static_cast<float>(i & 3));
        benchmark::DoNotOptimize(sink);
    }
    perSample(state, blockSize); // per output sample (two inputs)
}
BENCHMARK(BM_PerihelonDecimator);

// The six render routines of a voice (kernel quality × oversampling), both oscillators, noise,
// both filters and the mixers, in 128-frame spans at 44.1 kHz: time per voice-sample.
void BM_PerihelonRenderRoutine(benchmark::State& state)
{
    using namespace Znt::Osc::Perihelon;
    const bool highQuality = state.range(0) != 0;
    const std::int64_t oversampleAmount = state.range(1);
    RenderState voice(44100.0f);
    std::array<float, Parameter::numParameters> values{};
    for (int i : {Parameter::sqrLevel1, Parameter::sawLevel2, Parameter::linearFmSwitch, Parameter::osc1Out,
                  Parameter::osc2Out, Parameter::lowpass1Out, Parameter::lowpass2Out, Parameter::filter2PreMixIn})
        values[static_cast<std::size_t>(i)] = 1.0f;
    values[Parameter::osc2ToOsc1Fm] = 0.2f;
    values[Parameter::preFilterNoise] = 0.1f;
    voice.start(highQuality, oversampleAmount);
    for (int i = 15; i < Parameter::numParameters; ++i)
        voice.setParameter(i, values[static_cast<std::size_t>(i)]);
    voice.setFilterCutoff(0, 3000.0);
    voice.setFilterCutoff(1, 5000.0);
    voice.setIncrementTarget(0, 220.0f / 44100.0f);
    voice.setIncrementTarget(1, 331.0f / 44100.0f);
    voice.noteOn(0.0f, 20.0f);
    const MixLevels levels = MixLevels::fromParameters(values.data());
    std::vector<float> left(128), right(128);
    for (auto _ : state)
    {
        voice.render(levels, left.data(), right.data(), 0.7f, 0.7f, 128);
        benchmark::DoNotOptimize(left.data());
    }
    perSample(state, 128);
    state.SetLabel(std::string(highQuality ? "high quality" : "standard") + ", x" + std::to_string(1 << oversampleAmount));
    // voices one core could run in real time at 44.1 kHz, from the measured time per voice-sample
    state.counters["voices_per_core"] = benchmark::Counter(128.0 / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PerihelonRenderRoutine)->ArgsProduct({{0, 1}, {0, 1, 2}});
} // namespace
} // namespace DarnexBench
