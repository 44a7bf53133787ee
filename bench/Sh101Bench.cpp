// Sh101 mono: one held note through the 4-pass filter with resonance, envelope and LFO to the
// cutoff, rendered in 512-frame blocks, as the time per voice-sample.

#include "dsp/synths/sh101/Sh101.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Sh101Bench
{

namespace
{
using namespace J5Test;
using Olvex::J5M::SH101::Sh101;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void sh101MonoFourPassFilter(benchmark::State& state)
{
    TestPatch patch;
    BlockDriver driver(patch, "SH101", 48000.0f, 512);
    auto* engine = static_cast<Sh101*>(driver.dsp());
    engine->setParameter(Sh101::pVcfReso, 0.8f);
    engine->setParameter(Sh101::pVcfEnvAmount, 0.5f);
    engine->setParameter(Sh101::pVcfModAmount, 0.3f);
    engine->setParameter(Sh101::pOscPulse, 0.5f);
    engine->setParameter(Sh101::pSubLevel, 0.5f);
    const std::vector<TimedEvent> note{{0, noteStart(45, 100)}};
    std::vector<float> left(512), right(512);
    std::size_t next = 0, none = 0;
    driver.renderBlock(left.data(), right.data(), 512, note.data(), note.size(), next);
    for (auto _ : state)
    {
        none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["voices"] = 1.0;
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0, perItem);
}
BENCHMARK(sh101MonoFourPassFilter);
} // namespace
} // namespace Sh101Bench
