// The J106 with 32 held voices (four oscillator lanes, the 2x filter) and the chorus on: cost
// per voice-sample of a 512-frame block.

#include "dsp/synths/j106/J106.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace Olvex::J5M;

const auto perVoiceSample = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void j106ThirtyTwoVoicesWithChorus(benchmark::State& state)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    J5Test::ObserverLedger ledger;
    J106 synth(nullptr, &info);
    synth.setObserver(new J5Test::LedgerObserver(ledger));
    synth.setStreamInfo(&info);
    synth.setParameter(1, 1.0f);                 // Poly: 32 voices
    synth.setParameter(5, 0.5f);                 // UNISON: all four lanes sound
    synth.setParameter(8, 1.0f);                 // pulse with the ramp
    synth.setParameter(51, 1.0f);                // chorus I
    synth.setParameter(20, 0.6f);                // resonance
    for (int k = 0; k < 32; ++k)
    {
        const xvEvent on = J5Test::noteStart(36 + k, 100);
        synth.processEvent(&on);
    }
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        std::uint64_t flags = 0;
        synth.releaseFinishedVoices(512);
        synth.process(out, out, 512, &flags, 0);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(32.0 * 512.0, perVoiceSample);
    state.counters["voices"] = static_cast<double>(synth.activeVoiceCount());
}
BENCHMARK(j106ThirtyTwoVoicesWithChorus);
} // namespace
