// Cost of the zero-delay-feedback filters, saturation blocks, generators, stepped delay, FFTs
// and pitch detector. "per_sample" reads as time per sample (or per value drawn); the FFT and
// pitch-detector benchmarks report time per call.

#include "dsp/blocks/Random.h"
#include "dsp/blocks/SteppedCrossfadeDelay.h"
#include "dsp/blocks/analysis/FftInPlace.h"
#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/blocks/filters/TptDiodeLadder.h"
#include "dsp/blocks/filters/TptKorg35.h"
#include "engine/oscillators/Fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace DspBlocks2Bench
{

using namespace Olvex::J5M;

namespace
{
constexpr int blockSize = 512;

void perSample(benchmark::State& state)
{
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(blockSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> signal(std::size_t n = blockSize, std::uint32_t seed = 1)
{
    std::vector<float> v(n);
    for (float& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

template <typename Filter, typename Setup, typename Read>
void runFilter(benchmark::State& state, Setup setup, Read read)
{
    Filter f;
    setup(f);
    const auto in = signal();
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            f.process(in[i]);
            out[i] = read(f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void BM_TptOnePole(benchmark::State& state)
{
    runFilter<TptOnePole>(
        state, [](TptOnePole& f) { f.init(48000.0f), f.setCutoff(1000.0f); }, [](const TptOnePole& f) { return f.outputs[TptOutputs::lowpass1]; });
}
BENCHMARK(BM_TptOnePole);

void BM_TptStateVariable(benchmark::State& state)
{
    runFilter<TptStateVariable>(
        state, [](TptStateVariable& f) { f.init(48000.0f), f.setParameters(1000.0f, 1.5f); },
        [](const TptStateVariable& f) { return f.outputs[TptOutputs::lowpass2]; });
}
BENCHMARK(BM_TptStateVariable);

void BM_TptKorg35(benchmark::State& state)
{
    runFilter<TptKorg35>(
        state, [](TptKorg35& f) { f.init(48000.0f), f.setParameters(0.02f, 0.8f); }, [](const TptKorg35& f) { return f.outputs[TptOutputs::lowpass2]; });
}
BENCHMARK(BM_TptKorg35);

void BM_TptDiodeLadder(benchmark::State& state)
{
    runFilter<TptDiodeLadder>(
        state, [](TptDiodeLadder& f) { f.init(48000.0f), f.setParameters(1000.0f, 1.5f); },
        [](const TptDiodeLadder& f) { return f.outputs[TptOutputs::lowpass4]; });
}
BENCHMARK(BM_TptDiodeLadder);

/** Arg: saturation type 0..5; variant 0 processSample, 1 processSampleFixed, 2 processSampleLean. */
void BM_SaturationModel(benchmark::State& state)
{
    SaturationModel m;
    m.setSamplePeriod(1.0f / 48000.0f);
    m.setNormalisedCutoff(0.2f);
    m.setResonance(0.5f);
    m.setDriveAmount(0.5f);
    m.saturationType = static_cast<int>(state.range(0));
    m.setMode();
    m.updateCoefficients();
    const int variant = static_cast<int>(state.range(1));
    const auto in = signal();
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        if (variant == 0)
            for (int i = 0; i < blockSize; ++i)
                out[i] = m.processSample(in[i]);
        else if (variant == 1)
            for (int i = 0; i < blockSize; ++i)
                out[i] = m.processSampleFixed(in[i]);
        else
            for (int i = 0; i < blockSize; ++i)
                out[i] = m.processSampleLean(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SaturationModel)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}});

void BM_SaturationFilterCore(benchmark::State& state)
{
    SaturationFilterCore c;
    c.setSampleRate(48000.0f);
    c.setNormalisedCutoff(0.2f);
    c.setResonance(0.5f);
    c.setDriveAmount(0.5f);
    c.saturationType = static_cast<int>(state.range(0));
    c.setMode();
    c.applySaturationType();
    const auto in = signal();
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            out[i] = c.processSample(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SaturationFilterCore)->DenseRange(0, 5);

void BM_FillRandomArray(benchmark::State& state)
{
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        fillRandom(out.data(), blockSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_FillRandomArray);

void BM_RandomBipolarScalar(benchmark::State& state)
{
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        for (float& v : out)
            v = randomBipolar();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_RandomBipolarScalar);

void BM_NoiseGeneratorNext16(benchmark::State& state)
{
    NoiseGenerator n;
    n.init();
    std::vector<float> out(blockSize);
    for (auto _ : state)
    {
        for (float& v : out)
            v = n.next16();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_NoiseGeneratorNext16);

void BM_SteppedCrossfadeDelay(benchmark::State& state)
{
    SteppedCrossfadeDelay d;
    d.setup(48000.0f, 0.1f);
    const auto in = signal();
    std::vector<float> out(blockSize);
    float delay = 100.0f;
    for (auto _ : state)
    {
        delay = delay > 4000.0f ? 100.0f : delay + 37.0f;
        for (int i = 0; i < blockSize; ++i)
            out[i] = d.process(in[i], delay);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SteppedCrossfadeDelay);

/** Per call: forward and inverse in place. */
void BM_FftInPlace(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    auto data = signal(2 * static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        fftInPlace(data.data(), n, false);
        fftInPlace(data.data(), n, true);
        for (float& v : data)
            v *= 1.0f / static_cast<float>(n);
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_FftInPlace)->Arg(1024)->Arg(2048);

/** Per call: the wavetable FFT, forward and inverse, for comparison. */
void BM_WavetableFftRoundTrip(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Tolvane::Dsp::FFT fft(n);
    const auto re = signal(n), im = signal(n, 2);
    std::vector<float> fRe(n), fIm(n), oRe(n), oIm(n);
    for (auto _ : state)
    {
        fft.transform(re.data(), im.data(), fRe.data(), fIm.data(), false);
        fft.transform(fRe.data(), fIm.data(), oRe.data(), oIm.data(), true);
        benchmark::DoNotOptimize(oRe.data());
    }
}
BENCHMARK(BM_WavetableFftRoundTrip)->Arg(1024)->Arg(2048);

/** Per call: a 270-sample frame over 240 lags, on a tone. */
void BM_PitchDetector(benchmark::State& state)
{
    PitchDetector p;
    p.setSize(270, 240);
    std::vector<float> x(240 - 1 + 270);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.1f * static_cast<float>(i));
    float confidence = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.detectPeriod(x.data(), 3, 240, &confidence));
}
BENCHMARK(BM_PitchDetector);
} // namespace
} // namespace DspBlocks2Bench
