#include "engine/oscillators/Fft.h"
#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableRenderKernels.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Znt::Osc;

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;

WavetableSampleData morphData(const WavetableCutSettings& s)
{
    WavetableSampleData d;
    d.channels = 1;
    d.frames = s.acceptedFrames();
    d.samples.resize(static_cast<std::size_t>(d.frames));
    const int n = s.wavetableLength;
    for (std::int64_t i = 0; i < d.frames; ++i)
    {
        const double mix = static_cast<double>(i / n) / (s.numWavetables - 1);
        const double t = static_cast<double>(i % n) / n;
        d.samples[static_cast<std::size_t>(i)] = static_cast<float>(0.9 * ((1 - mix) * std::sin(6.283185307179586 * t) + mix * (2 * t - 1)));
    }
    return d;
}

const WavetableDefinition& benchFrame()
{
    static const auto frame = [] {
        auto d = std::make_unique<WavetableDefinition>(2048, 1024);
        std::vector<float> saw(2048);
        for (int i = 0; i < 2048; ++i)
            saw[static_cast<std::size_t>(i)] = 2.0f * static_cast<float>(i) / 2048.0f - 1.0f;
        d->setWaveform(saw.data(), saw.size());
        d->setUseNoteTables(true, true);
        return d;
    }();
    return *frame;
}

void setMoving(LaneDezipper& d)
{
    d.coefficient = 1e-6f; // keeps moving for the whole run
    const float targets[4] = {1.0f, 0.5f, 0.25f, 0.125f};
    d.setTargets(targets);
}

void setSettled(LaneDezipper& d)
{
    const float targets[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    d.setTargets(targets);
    d.snapToTarget();
    d.settled = true;
}

/** One kernel variant: args (interpolation, factor, levels settled, phase settled). */
void BM_WavetableKernel(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(1));
    const bool levels = state.range(2) != 0, phase = state.range(3) != 0;
    const auto kernel = WavetableRenderKernels::variant(mode, factor, levels, phase);

    auto player = std::make_unique<WavetablePlayer>();
    player->load(&benchFrame(), 60, 261.6f / static_cast<float>(sampleRate) / static_cast<float>(factor));
    LaneDezipper left, right, shift;
    levels ? (setSettled(left), setSettled(right)) : (setMoving(left), setMoving(right));
    phase ? setSettled(shift) : setMoving(shift);
    const WavetablePlayer::LaneValues detune = {0.9753125f, 1.0f, 1.0253125f, 1.01f};
    std::vector<float> outL(blockSize), outR(blockSize);

    for (auto _ : state)
    {
        kernel(*player, outL.data(), outR.data(), left, right, shift, detune, blockSize);
        benchmark::DoNotOptimize(outL.data());
        if (!levels)
            setMoving(left), setMoving(right);
        if (!phase)
            setMoving(shift);
    }
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_lane_sample"] = benchmark::Counter(samples * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void kernelArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"interp", "factor", "levelsSettled", "phaseSettled"});
    for (int mode : {0, 1, 2})
        for (int factor : {1, 2, 4})
            for (int levels : {0, 1})
                for (int phase : {0, 1})
                    b->Args({mode, factor, levels, phase});
}
BENCHMARK(BM_WavetableKernel)->Apply(kernelArgs);

/** 64 voices outside cross-fades (one player each): 64 x 4 lanes, cubic at factor 2, settled
    dezippers. cpu_per_realtime is seconds of computing per second of audio (below 1: faster
    than real time). */
void BM_Wavetable64VoicesRealtime(benchmark::State& state)
{
    const auto kernel = WavetableRenderKernels::select(1, 2);
    std::vector<std::unique_ptr<WavetablePlayer>> players;
    std::vector<LaneDezipper> dezippers(3 * 64);
    for (int v = 0; v < 64; ++v)
    {
        players.push_back(std::make_unique<WavetablePlayer>());
        players.back()->load(&benchFrame(), static_cast<unsigned>(36 + v), 200.0f * (1.0f + v * 0.05f) / 88200.0f);
        for (int k = 0; k < 3; ++k)
            setSettled(dezippers[static_cast<std::size_t>(3 * v + k)]);
    }
    std::vector<float> outL(blockSize), outR(blockSize);
    for (auto _ : state)
    {
        for (int v = 0; v < 64; ++v)
            kernel(*players[static_cast<std::size_t>(v)], outL.data(), outR.data(), dezippers[static_cast<std::size_t>(3 * v)],
                   dezippers[static_cast<std::size_t>(3 * v + 1)], dezippers[static_cast<std::size_t>(3 * v + 2)], {1, 1, 1, 1}, blockSize);
        benchmark::DoNotOptimize(outL.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
    state.counters["cpu_per_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Wavetable64VoicesRealtime);

void BM_Fft2048(benchmark::State& state)
{
    const bool inverse = state.range(0) != 0;
    Tolvane::Dsp::FFT fft(2048);
    std::vector<float> re(2048), im(2048), outRe(2048), outIm(2048);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (std::size_t i = 0; i < 2048; ++i)
        re[i] = u(rng), im[i] = u(rng);
    for (auto _ : state)
    {
        fft.transform(re.data(), im.data(), outRe.data(), outIm.data(), inverse);
        benchmark::DoNotOptimize(outRe.data());
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fft2048)->ArgName("inverse")->Arg(0)->Arg(1);

/** Loading one wavetable with the oscillator's default settings (128 x 2048, 12 tables per
    octave): 128 analyses plus every note table built, table_MiB of them. user_ms is the
    computing, system_ms what the system takes to hand the tables' memory over (it zeroes every
    page it gives). */
void BM_WavetableLoadDefault(benchmark::State& state)
{
    const WavetableCutSettings settings;
    const auto data = morphData(settings);
    const auto tuning = WavetableDefinition::processTuning();
    std::size_t held = 0;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3; };
    double userMs = 0.0;
    double systemMs = 0.0;
    for (auto _ : state)
    {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto frames = WavetableLoader::buildWavetableFrames(data, settings, tuning);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        userMs += ms(after.ru_utime) - ms(before.ru_utime);
        systemMs += ms(after.ru_stime) - ms(before.ru_stime);
        held = frames->getTotalTableSamples();
        benchmark::DoNotOptimize(frames.get());
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["user_ms"] = userMs / runs;
    state.counters["system_ms"] = systemMs / runs;
    state.counters["table_samples"] = static_cast<double>(held);
    state.counters["table_MiB"] = static_cast<double>(held) * sizeof(float) / (1024.0 * 1024.0);
    state.counters["tables_per_frame"] = static_cast<double>(held) / settings.numWavetables / settings.wavetableLength;
}
BENCHMARK(BM_WavetableLoadDefault)->Unit(benchmark::kMillisecond)->Iterations(4);

/** The planned transform the tables are built with (compare BM_Fft2048). */
void BM_PlannedFft2048(benchmark::State& state)
{
    const bool inverse = state.range(0) != 0;
    const auto& fft = Tolvane::Dsp::PlannedFFT::forSize(2048);
    std::vector<float> re(2048), im(2048);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (std::size_t i = 0; i < 2048; ++i)
        re[i] = u(rng), im[i] = u(rng);
    for (auto _ : state)
    {
        fft.transform(re.data(), im.data(), inverse);
        benchmark::DoNotOptimize(re.data());
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlannedFft2048)->ArgName("inverse")->Arg(0)->Arg(1);
} // namespace
