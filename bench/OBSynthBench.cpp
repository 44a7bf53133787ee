// OBSynth's heavy case: 16 notes with 8 unison voices each at 4x oversampling, rendered in
// 512-frame blocks, as the time per voice-sample, with the voices' four oscillator lanes in one
// vector (argument 1, the default) or one lane at a time (0); and the half-band decimator per
// output frame.

#include "dsp/synths/obsynth/OBSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace OBSynthBench
{

namespace
{
using namespace J5Test;
using Olvex::J5M::OBSynth;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void obSynthSixteenNotesUnisonEightAt4x(benchmark::State& state)
{
    TestPatch patch{128};
    BlockDriver driver(patch, "OBSynth", 48000.0f, 512);
    auto* engine = static_cast<OBSynth*>(driver.dsp());
    engine->setUseLanes(state.range(0) != 0);
    state.SetLabel(state.range(0) != 0 ? "four lanes together" : "one lane at a time");
    engine->setParameter(OBSynth::Polyphony, 1.0f);     // "Poly": 32 voices shared by the unison
    engine->setParameter(OBSynth::UnisonVoices, 1.0f);  // 8 voices per note; notes beyond 4 steal
    engine->setParameter(OBSynth::Oversampling, 1.0f);  // x4
    engine->setParameter(OBSynth::FltRez, 0.5f);
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({0, noteStart(40 + i * 3, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    std::size_t none = 0;
    for (auto _ : state)
    {
        none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    // Engine voices sounding (each unison note holds up to 8 of them).
    const auto voices = static_cast<double>(engine->getEmbeddedPool().count);
    state.counters["voices"] = voices;
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * (voices > 0 ? voices : 1.0), perItem);
    state.counters["time_per_block"] = benchmark::Counter(1.0, perItem);
}
BENCHMARK(obSynthSixteenNotesUnisonEightAt4x)->Arg(1)->Arg(0);

void obSynthHalfBandDecimator(benchmark::State& state)
{
    OBSynth::HalfBand halfBand;
    std::vector<float> inL(1024), inR(1024), outL(512), outR(512);
    for (std::size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = static_cast<float>(i % 37) / 37.0f - 0.5f;
        inR[i] = -inL[i];
    }
    for (auto _ : state)
    {
        halfBand.process(inL.data(), inR.data(), outL.data(), outR.data(), 512);
        benchmark::DoNotOptimize(outL.data());
    }
    state.counters["time_per_output_frame"] = benchmark::Counter(512.0, perItem);
}
BENCHMARK(obSynthHalfBandDecimator);
} // namespace
} // namespace OBSynthBench
