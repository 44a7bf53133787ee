// The FMBass with two notes on six unison voices each: cost per voice-sample of a 512-frame
// block, the voices ticking their control work every (int)(32 fs / 44100) samples.

#include "dsp/synths/fmbass/FMBass.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace Olvex::J5M;

void fmBassTwoNotesSixUnison(benchmark::State& state)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    J5Test::ObserverLedger ledger;
    FMBass synth(nullptr, &info);
    synth.setObserver(new J5Test::LedgerObserver(ledger));
    synth.setStreamInfo(&info);
    synth.setParameter(80, 1.0f); // "6"
    synth.setParameter(79, 1.0f); // unison on
    synth.setParameter(13, 0.3f); // some noise
    synth.setParameter(40, 1.0f); // full sustain
    for (int key : {36, 43})
    {
        const xvEvent on = J5Test::noteStart(key, 100);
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
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(12.0 * 512.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["control_period"] = static_cast<double>(synth.controlPeriod);
}
BENCHMARK(fmBassTwoNotesSixUnison);
} // namespace
