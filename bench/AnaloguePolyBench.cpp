// AnaloguePoly's worst case: ten voices with Quad and Doubling on, rendered in 512-frame blocks,
// as the time per voice-sample and per block.

#include "dsp/synths/analoguepoly/AnaloguePoly.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace AnaloguePolyBench
{

namespace
{
using namespace J5Test;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void analoguePolyTenVoicesQuadDoubling(benchmark::State& state)
{
    TestPatch patch{16};
    BlockDriver driver(patch, "AnaloguePoly", 48000.0f, 512);
    auto* engine = static_cast<Olvex::J5M::AnaloguePoly*>(driver.dsp());
    engine->setData(Olvex::J5M::AnaloguePoly::tenVoicesKey, nullptr, 0); // Polyphony 1.0: ten voices
    engine->setParameter(3, 1.0f);  // Doubling
    engine->setParameter(10, 1.0f); // Quad
    engine->setParameter(49, 0.5f); // LFO 1 depth, so the modulation path runs
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 10; ++i)
        notes.push_back({0, noteStart(48 + i * 3, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    std::size_t none = 0;
    driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none); // the new voice limit takes effect
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    for (auto _ : state)
    {
        none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voices = static_cast<double>(engine->getVoiceCount());
    state.counters["voices"] = voices;
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * voices, perItem);
    state.counters["time_per_block"] = benchmark::Counter(1.0, perItem);
}
BENCHMARK(analoguePolyTenVoicesQuadDoubling);
} // namespace
} // namespace AnaloguePolyBench
