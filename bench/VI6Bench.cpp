// VI6 per voice-sample: 16 voices with all four operators (feedback and cross-modulation on),
// both filters and the five effect slots filled.

#include "dsp/synths/vi6/VI6.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::VI6::VI6;

/** n items per iteration, shown as the time per item. */
const auto perItemVi6 = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void vi6SixteenVoices(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    TestPatch patch{16};
    BlockDriver driver(patch, "VI6", 48000.0f, 512);
    auto& e = *static_cast<VI6*>(driver.dsp());
    e.setParameter(627, 1.0f); // Poly
    if (full)
    {
        for (int k = 0; k < 4; ++k)
        {
            e.setParameter(628 + k, 1.0f);
            e.setParameter(22 + 14 * k + 8 + (k + 1) % 4, 0.8f); // each operator modulated by the next
        }
        e.setParameter(426, e.getParameterInfo(426)->type->indexToNormalised(1));
        e.setParameter(427, e.getParameterInfo(427)->type->indexToNormalised(9));
        e.setParameter(19, 0.6f);
        const int effects[5] = {1, 5, 11, 25, 21};
        for (int s = 0; s < 5; ++s)
            e.setParameter(438 + s, e.getParameterInfo(438 + s)->type->indexToNormalised(effects[s]));
        for (int s = 0; s < 3; ++s)
            e.setParameter(22 + 6 + s, 1.0f); // operator 1 feeds all three buses
    }
    std::vector<float> left(512), right(512);
    std::size_t none = 0;
    driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none); // the polyphony change applies here
    std::vector<TimedEvent> notes;
    for (int v = 0; v < 16; ++v)
        notes.push_back({512, noteStart(40 + 2 * v, 100)});
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    if (e.getVoiceCount() != 16)
        state.SkipWithError("the 16 voices did not start");
    for (auto _ : state)
    {
        none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * 16.0, perItemVi6);
}
BENCHMARK(vi6SixteenVoices)->Arg(0)->Arg(1)->ArgName("full");
} // namespace
