// Cost of the wavetable oscillator's voices as the module renders them: per output sample and
// voice, with one or four lanes, steady or cross-fading between frames.

#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableOsc.h"
#include "engine/oscillators/WavetableOscVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Znt::Osc;

namespace
{
constexpr int block = 128;

struct OscDeleter
{
    void operator()(WavetableOsc* osc) const { osc->destroy(); }
};

/** A started module playing `voices` notes of a 16 x 2048 sine-to-saw wavetable. */
struct BenchOsc
{
    BenchOsc(int voices, int interpolation, int oversampleAmount, bool fourLanes)
        : osc(new WavetableOsc(nullptr, "bench-" + std::to_string(++instances)))
    {
        picojson::object o;
        o["numWavetablesIdx"] = picojson::value(std::int64_t{0});
        o["wavetableLengthIdx"] = picojson::value(std::int64_t{2});
        o["interpolation"] = picojson::value(std::int64_t{interpolation});
        o["oversampleAmount"] = picojson::value(std::int64_t{oversampleAmount});
        osc->getSamplePlayerSettings().setState(picojson::value(o));
        osc->start();
        osc->setProcessingLevel(0);
        osc->rebuildVoices(false, false);

        const auto cut = osc->getSamplePlayerSettings().getCutSettings();
        WavetableSampleData data;
        data.channels = 1;
        data.frames = cut.acceptedFrames();
        data.samples.resize(static_cast<std::size_t>(data.frames));
        for (std::int64_t i = 0; i < data.frames; ++i)
        {
            const double mix = static_cast<double>(i / cut.wavetableLength) / (cut.numWavetables - 1);
            const double t = static_cast<double>(i % cut.wavetableLength) / cut.wavetableLength;
            data.samples[static_cast<std::size_t>(i)] =
                static_cast<float>(0.9 * ((1 - mix) * std::sin(6.283185307179586 * t) + mix * (2 * t - 1)));
        }
        osc->swapWavetables(WavetableLoader::buildWavetableFrames(data, cut));

        if (fourLanes)
            for (int lane = 1; lane < 4; ++lane)
                osc->setParameterValue(WavetableOsc::kVolume1 + lane, 1.0f);
        for (int v = 0; v < voices; ++v)
            if (auto* voice = osc->noteOn(static_cast<std::uint8_t>(36 + v % 60), 100, 0, nullptr))
                playing.push_back(static_cast<WavetableOsc::Voice*>(voice));
        channels[0] = left.data();
        channels[1] = right.data();
        render(4096 / block); // settle the dezippers and the pitch glides
    }

    void render(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            osc->renderAdding(nullptr, channels, 0, block);
    }

    static inline int instances = 0;
    std::unique_ptr<WavetableOsc, OscDeleter> osc;
    std::vector<WavetableOsc::Voice*> playing;
    std::vector<float> left = std::vector<float>(block);
    std::vector<float> right = std::vector<float>(block);
    float* channels[2];
};

void report(benchmark::State& state, const BenchOsc& bench)
{
    const double voiceSamples = static_cast<double>(state.iterations()) * block * static_cast<double>(bench.playing.size());
    // Shown in seconds per sample and voice (e.g. "12n" is 12 ns).
    state.counters["per_sample_voice"] = benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = static_cast<double>(bench.playing.size());
    state.counters["table_samples_held"] = static_cast<double>(bench.osc->getTotalTableSamples());
    // Share of one 44.1 kHz core that the voices take: below 1 is faster than real time.
    state.counters["realtime_load"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 44100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Args: voices, four lanes (0/1), interpolation, oversampling amount. */
void BM_WavetableOscVoices(benchmark::State& state)
{
    BenchOsc bench(static_cast<int>(state.range(0)), static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                   state.range(1) != 0);
    for (auto _ : state)
    {
        bench.render(1);
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    report(state, bench);
}
BENCHMARK(BM_WavetableOscVoices)
    ->ArgNames({"voices", "lanes4", "interp", "os"})
    ->Args({1, 0, 0, 0})
    ->Args({64, 0, 0, 0})
    ->Args({64, 1, 0, 0})
    ->Args({64, 1, 1, 0})
    ->Args({64, 1, 2, 0})
    ->Args({64, 1, 0, 1})
    ->Args({64, 1, 0, 2});

/** Voices that cross-fade all the time: "Index" moves every block. Args: voices. */
void BM_WavetableOscCrossfading(benchmark::State& state)
{
    BenchOsc bench(static_cast<int>(state.range(0)), 0, 0, true);
    int frame = 0;
    for (auto _ : state)
    {
        frame = (frame + 1) % 16;
        for (auto* voice : bench.playing)
            voice->selectFrame(frame);
        bench.render(1);
        benchmark::DoNotOptimize(bench.left.data());
        benchmark::ClobberMemory();
    }
    report(state, bench);
}
BENCHMARK(BM_WavetableOscCrossfading)->ArgNames({"voices"})->Arg(1)->Arg(64);
} // namespace
