// The display providers: one waveform picture is one peak search per pixel column.
#include "kernel/SampleDataProvider.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
class BufferProvider : public Tolvane::SampleProvider
{
public:
    explicit BufferProvider(std::size_t n) : data(n)
    {
        for (std::size_t i = 0; i < n; ++i)
            data[i] = std::sin(0.001f * static_cast<float>(i));
    }
    std::uint64_t getNumSamples() override { return data.size(); }
    float getSample(std::uint64_t i) override { return i < data.size() ? data[i] : 0.0f; }

private:
    std::vector<float> data;
};

/** 10 M samples fitted into 400 columns through the channel provider and the display adapter;
    reported per source sample. */
void BM_PeakColumns(benchmark::State& state)
{
    constexpr std::size_t numSamples = 10'000'000;
    constexpr std::uint64_t columns = 400;
    BufferProvider source(numSamples);
    Tolvane::SampleChannelProvider channel;
    channel.setSource(&source, 1);
    Tolvane::SampleDisplayAdapter adapter;
    adapter.setSource(&channel);
    adapter.setWidth(columns);
    adapter.setSamplesPerPixel(static_cast<float>(numSamples) / static_cast<float>(columns));
    for (auto _ : state)
        for (std::uint64_t c = 0; c < columns; ++c)
            benchmark::DoNotOptimize(adapter.getSample(c));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(numSamples));
}
BENCHMARK(BM_PeakColumns)->Unit(benchmark::kMillisecond);
} // namespace
