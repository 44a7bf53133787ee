// The granular synth's worst case: eight voices each with a full cloud of 127 grains (1.5 s
// grains every 5 ms), rendered in 512-frame blocks, as the time per voice-sample.

#include "dsp/synths/granular/GranularSynth.h"
#include "tests/dsp/synths/granular/GranularContent.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace GranularSynthBench
{

namespace
{
using namespace J5Test;
namespace G = Olvex::J5M::Granular;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void granularEightVoicesFullClouds(benchmark::State& state)
{
    const std::string folder = GranularContent::makeFolder("bench");
    std::vector<float> tone(48000 * 4);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(0.0288 * static_cast<double>(i)));
    GranularContent::writeWav(std::filesystem::path(folder) / "long.wav", tone, 1, 48000, 60);

    TestPatch patch;
    BlockDriver driver(patch, "GranularSynth", 48000.0f, 512);
    auto* engine = static_cast<G::GranularSynth*>(driver.dsp());
    engine->setData(G::GranularSynth::folderKey, folder.data(), static_cast<std::int64_t>(folder.size()));
    engine->setData(G::GranularSynth::sampleKey, "long.wav", 8);
    engine->setParameter(G::rowPolyphony, 1.0f);
    engine->setParameter(G::rowGrainLength, 1.0f);
    engine->setParameter(G::rowGrainInterval, 0.0f);
    engine->idle();
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back({0, noteStart(48 + i * 3, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    std::size_t none = 0;
    for (int i = 0; i < 80; ++i) // the clouds fill up
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
    std::int64_t grains = 0;
    for (std::uint64_t v = 0; v < engine->activeVoiceCount(); ++v)
        grains += static_cast<G::GranularVoice*>(engine->activeVoice(v))->player.count;
    for (auto _ : state)
    {
        none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voices = static_cast<double>(engine->activeVoiceCount());
    state.counters["voices"] = voices;
    state.counters["grains"] = static_cast<double>(grains);
    state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * voices, perItem);
}
BENCHMARK(granularEightVoicesFullClouds);
} // namespace
} // namespace GranularSynthBench
