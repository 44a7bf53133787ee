// Cost of the DSP library's content side: loading 16- and 24-bit WAV files through the
// sample-file reader from memory and chunk by chunk ("bytes_per_second" is the load throughput),
// the sample conversions players use ("per_sample"), and the offline pitch analysis of a 10 s
// sample at 44.1 kHz ("per_sample" of the input).

#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/blocks/content/SampleFile.h"
#include "dsp/core/J5SampleConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ContentReaderBench
{

using namespace Olvex::J5M;

namespace
{
void perUnit(benchmark::State& state, const char* name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/** A stereo WAV of about 4 MiB at 44.1 kHz (below the 5 MiB whole-file threshold). */
std::vector<std::uint8_t> stereoWav(int bits)
{
    const std::uint32_t dataBytes = 4u << 20;
    std::vector<std::uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    const std::uint32_t blockAlign = 2u * static_cast<std::uint32_t>(bits) / 8u;
    put32(b, 1u | (2u << 16));
    put32(b, 44100);
    put32(b, 44100 * blockAlign);
    put32(b, blockAlign | (static_cast<std::uint32_t>(bits) << 16));
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 2654435761u >> 24));
    return b;
}

/** thresholdMiB 5 reads the file whole; 0 streams it chunk by chunk. */
void loadWav(benchmark::State& state, int bits, int thresholdMiB)
{
    const std::vector<std::uint8_t> file = stereoWav(bits);
    for (auto _ : state)
    {
        J5MemoryFile source(file.data(), static_cast<std::int64_t>(file.size()));
        Sample sample("bench.wav");
        SampleFile reader;
        const bool ok = reader.read(&sample, &source, thresholdMiB, 0, true, 0.0f);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sample.getData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    perUnit(state, "per_sample", static_cast<double>((4u << 20) / static_cast<unsigned>(bits / 8)));
}

void BM_LoadWav16Memory(benchmark::State& state) { loadWav(state, 16, 5); }
void BM_LoadWav16Streaming(benchmark::State& state) { loadWav(state, 16, 0); }
void BM_LoadWav24Memory(benchmark::State& state) { loadWav(state, 24, 5); }
void BM_LoadWav24Streaming(benchmark::State& state) { loadWav(state, 24, 0); }
BENCHMARK(BM_LoadWav16Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav16Streaming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav24Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWav24Streaming)->Unit(benchmark::kMillisecond);

constexpr int conversionCount = 4096;

void BM_FloatToInt24Dither(benchmark::State& state)
{
    std::vector<float> in(conversionCount);
    for (int i = 0; i < conversionCount; ++i)
        in[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i));
    std::vector<std::uint8_t> out(3 * conversionCount);
    for (auto _ : state)
    {
        floatToInt24(out.data(), in.data(), conversionCount, true);
        benchmark::DoNotOptimize(out.data());
    }
    perUnit(state, "per_sample", conversionCount);
}
BENCHMARK(BM_FloatToInt24Dither);

void BM_Int16ToFloat(benchmark::State& state)
{
    std::vector<std::int16_t> in(conversionCount);
    for (int i = 0; i < conversionCount; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 17);
    std::vector<float> out(conversionCount);
    for (auto _ : state)
    {
        int16ToFloat(out.data(), in.data(), conversionCount);
        benchmark::DoNotOptimize(out.data());
    }
    perUnit(state, "per_sample", conversionCount);
}
BENCHMARK(BM_Int16ToFloat);

void BM_Int24ToFloat(benchmark::State& state)
{
    std::vector<std::uint8_t> in(3 * conversionCount);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<float> out(conversionCount);
    for (auto _ : state)
    {
        int24ToFloat(out.data(), in.data(), conversionCount, false);
        benchmark::DoNotOptimize(out.data());
    }
    perUnit(state, "per_sample", conversionCount);
}
BENCHMARK(BM_Int24ToFloat);

void BM_PitchAnalysis10s(benchmark::State& state)
{
    constexpr int count = 441000;
    std::vector<float> x(count);
    for (int n = 0; n < count; ++n)
    {
        const float f = 110.0f * std::pow(2.0f, static_cast<float>(n) / count * 3.0f); // a glide over three octaves
        x[static_cast<std::size_t>(n)] = 0.5f * std::sin(2.0f * 3.14159265f * f * static_cast<float>(n) / 44100.0f);
    }
    for (auto _ : state)
    {
        PitchAnalysis track(x.data(), count, nullptr, 44100.0f);
        benchmark::DoNotOptimize(track.getEntries());
    }
    perUnit(state, "per_sample", count);
}
BENCHMARK(BM_PitchAnalysis10s)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace ContentReaderBench
