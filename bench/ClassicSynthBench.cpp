// The engines on the classic synth base: the base's control tick per voice, 32 Sampler voices
// (sample player and the per-channel ladder), 16 SuperAnalog voices; cost per voice-sample.

#include "dsp/synths/sampler/Sampler.h"
#include "dsp/synths/superanalog/SuperAnalog.h"
#include "tests/dsp/synths/sampler/SamplerContent.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace ClassicSynthBench
{

namespace
{
using namespace J5Test;

/** n items per iteration, shown as the time per item (e.g. "2.8ns"). */
const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void classicSynthControlTick(benchmark::State& state)
{
    TestPatch patch{4};
    auto* synth = new Olvex::J5M::SuperAnalog(&patch, &patch.info);
    patch.addPart(synth);
    // Four routes: LFO 3 to pitch, velocity to cutoff, mod wheel through S&H to pan, Random to Amp.
    const int matrix = 3 + Olvex::J5M::J5Synth::rowMatrix;
    const float routes[4][4] = {{3, 0, 2, 0.6f}, {26, 0, 3, 0.8f}, {10, 44, 6, 0.7f}, {32, 0, 5, 0.3f}};
    for (int k = 0; k < 4; ++k)
    {
        synth->setParameter(matrix + 5 * k, routes[k][0] / 32.0f);
        synth->setParameter(matrix + 5 * k + 1, routes[k][1] / 50.0f);
        synth->setParameter(matrix + 5 * k + 3, routes[k][2] / 19.0f);
        synth->setParameter(matrix + 5 * k + 4, routes[k][3]);
    }
    const xvEvent note = noteStart(60, 100);
    synth->processEvent(&note);
    auto* voice = static_cast<Olvex::J5M::J5SynthVoice*>(synth->firstVoice());
    for (auto _ : state)
    {
        synth->controlTick(voice);
        benchmark::DoNotOptimize(voice->gainLeft);
    }
    state.counters["time_per_tick"] = benchmark::Counter(1.0, perItem);
}
BENCHMARK(classicSynthControlTick);

void classicSynthVoices(benchmark::State& state, const char* type, int voices)
{
    TestPatch patch{static_cast<std::size_t>(voices)};
    BlockDriver driver(patch, type, 48000.0f, 512);
    if (std::string(type) == "Sampler")
    {
        const std::string path = SamplerContent::writeSineWav("bench-root57.wav", 57);
        driver.dsp()->setData(Olvex::J5M::Sampler::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1));
    }
    std::vector<TimedEvent> notes;
    for (int i = 0; i < voices; ++i)
        notes.push_back({0, noteStart(36 + i * 2, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voiceSamples = 512.0 * patch.getVoicePool()->getActiveVoiceCount();
    state.counters["time_per_voice_sample"] = benchmark::Counter(voiceSamples, perItem);
}
BENCHMARK_CAPTURE(classicSynthVoices, Sampler32, "Sampler", 32);
BENCHMARK_CAPTURE(classicSynthVoices, SuperAnalog16, "SuperAnalog", 16);
} // namespace
} // namespace ClassicSynthBench
