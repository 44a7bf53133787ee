// The Harmonizer and VocalCords: the Harmonizer's detector hop (one autocorrelation over its
// 85-point window at 8 kHz) per call, its input path per sample and its voices per voice-sample;
// VocalCords per voice-sample with 16 voices.

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/synths/harmonizer/Harmonizer.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace HarmonizerVocalCordsBench
{

namespace
{
using namespace J5Test;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void harmonizerDetectorHop(benchmark::State& state)
{
    // At 48 kHz: decimation 6, lags up to 84, a window of 85 decimated samples.
    Olvex::J5M::PitchDetector detector;
    detector.setSize(85, 84);
    std::vector<float> ring(2 * (84 + 85));
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = std::sin(static_cast<float>(i) * 6.2831853f * 220.0f / 8000.0f);
    float quality = 0.0f;
    for (auto _ : state)
    {
        float lag = detector.detectPeriod(ring.data(), 3, 83, &quality);
        benchmark::DoNotOptimize(lag);
    }
    state.counters["time_per_call"] = benchmark::Counter(1.0, perItem);
}
BENCHMARK(harmonizerDetectorHop);

void harmonizerVoices(benchmark::State& state)
{
    const int voiceCount = static_cast<int>(state.range(0));
    TestPatch patch{16};
    BlockDriver driver(patch, "Harmonizer", 48000.0f, 512);
    driver.dsp()->setParameter(Olvex::J5M::Harmonizer::test, std::sqrt(220.0f / 4000.0f));
    std::vector<TimedEvent> notes;
    for (int i = 0; i < voiceCount; ++i)
        notes.push_back({0, noteStart(55 + i * 2, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const int active = patch.getVoicePool()->getActiveVoiceCount();
    state.counters["time_per_sample"] = benchmark::Counter(512.0, perItem);
    if (active > 0)
        state.counters["time_per_voice_sample"] = benchmark::Counter(512.0 * active, perItem);
}
BENCHMARK(harmonizerVoices)->Arg(0)->Arg(8);

void vocalCordsSixteenVoices(benchmark::State& state)
{
    TestPatch patch{16};
    BlockDriver driver(patch, "VocalCords", 48000.0f, 512);
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({0, noteStart(48 + i * 2, 100)});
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
BENCHMARK(vocalCordsSixteenVoices);
} // namespace
} // namespace HarmonizerVocalCordsBench
