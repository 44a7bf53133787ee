// Cost of the reverb networks per 512-frame block at 48 kHz (the benchmark's time) and per
// sample ("per_sample", a stereo frame or a five-channel frame counting as one sample). The
// networks with a change fade get a new size or tap request every block, so a fade is running
// (or about to) in nearly every block; the gliding tank glides all the time.

#include "dsp/blocks/reverb/AlgorithmicTank.h"
#include "dsp/blocks/reverb/GlidingReverbTank.h"
#include "dsp/blocks/reverb/HouseholderNetwork.h"
#include "dsp/blocks/reverb/ModulatedReverbTank.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Olvex::J5M;

namespace
{
constexpr int frames = 512;
constexpr float rate = 48000.0f;

void perSample(benchmark::State& state)
{
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Buffers
{
    std::vector<float> ch[5];
    float* p[5] = {};
    Buffers()
    {
        std::uint32_t seed = 1;
        for (int c = 0; c < 5; ++c)
        {
            ch[c].resize(frames);
            for (float& x : ch[c])
            {
                seed = seed * 1664525u + 1013904223u;
                x = 0.1f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
            p[c] = ch[c].data();
        }
    }
};

float alternate(int& block) { return (++block & 1) ? 0.6f : 0.4f; }

void BM_ReverbTank(benchmark::State& state)
{
    auto tank = std::make_unique<ReverbTank>();
    tank->setSampleRate(rate);
    Buffers b;
    int block = 0;
    for (auto _ : state)
    {
        tank->setSize(alternate(block));
        tank->process(b.p[0], b.p[1], frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_ReverbTank);

void BM_GlidingReverbTank(benchmark::State& state)
{
    auto tank = std::make_unique<GlidingReverbTank>();
    tank->setSampleRate(rate);
    Buffers b;
    int block = 0;
    for (auto _ : state)
    {
        if (block % 16 == 0)
            tank->setSize(false, (block & 16) ? 0.3f : 0.8f);
        ++block;
        tank->processBlock(b.p[0], b.p[1], frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_GlidingReverbTank);

void BM_ModulatedReverbTank(benchmark::State& state)
{
    auto tank = std::make_unique<ModulatedReverbTank>();
    tank->setSampleRate(rate);
    tank->setModulation(0.5f, 0.1f);
    tank->setModulatedLines(8);
    tank->clear();
    Buffers b;
    int block = 0;
    for (auto _ : state)
    {
        tank->setModulation(0.5f, 0.1f);
        tank->setSize(alternate(block));
        tank->process(b.p[0], b.p[1], frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_ModulatedReverbTank);

void BM_SurroundReverbTank(benchmark::State& state)
{
    auto tank = std::make_unique<SurroundReverbTank>();
    tank->setSampleRate(rate);
    Buffers b;
    int block = 0;
    for (auto _ : state)
    {
        tank->setSize(alternate(block));
        tank->process(b.p[0], b.p[1], b.p[2], b.p[3], b.p[4], frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SurroundReverbTank);

void BM_StereoEarlyReflections(benchmark::State& state)
{
    auto er = std::make_unique<StereoEarlyReflections>();
    er->setSampleRate(false, rate);
    er->setType(10);
    Buffers b;
    int block = 0;
    for (auto _ : state)
    {
        er->setPreDelay(alternate(block) * 0.1f);
        er->process(b.p[0], b.p[1], b.p[2], b.p[3], frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_StereoEarlyReflections);

void BM_SurroundEarlyReflections(benchmark::State& state)
{
    auto er = std::make_unique<SurroundEarlyReflections>();
    er->setSampleRate(rate);
    er->setType(10);
    Buffers b, reflections;
    int block = 0;
    for (auto _ : state)
    {
        er->setPreDelay(alternate(block) * 0.1f);
        er->process(b.p, reflections.p, frames);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_SurroundEarlyReflections);

// Four lines, as the algorithmic reverb runs them (it has no change fade: its owner recomputes
// positions between blocks).
void BM_AlgorithmicTank4(benchmark::State& state)
{
    std::vector<std::unique_ptr<AlgorithmicTank>> lines;
    for (int k = 0; k < 4; ++k)
    {
        lines.push_back(std::make_unique<AlgorithmicTank>());
        lines.back()->setSampleRate(rate);
        lines.back()->setTapPositions(0.3f + 0.05f * static_cast<float>(k), 0.5f);
        lines.back()->setAllpassCoefficients(0.7f, 0.3f);
        lines.back()->setOutputTap(6.5f);
    }
    Buffers b;
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            float sum = 0.0f, taps = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                float out = 0.0f, tap = 0.0f;
                lines[static_cast<std::size_t>(k)]->process((k & 1) ? b.ch[1][i] : b.ch[0][i], out, tap);
                sum += out;
                taps += tap;
            }
            b.ch[2][i] = sum;
            b.ch[3][i] = taps;
        }
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_AlgorithmicTank4);

void BM_HouseholderNetwork(benchmark::State& state)
{
    auto net = std::make_unique<HouseholderNetwork>();
    net->setLengths(1031.0f, 1.0f, 1.37f);
    net->setDecay(0.4f);
    Buffers b;
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
            b.ch[2][i] = net->process(b.ch[0][i]);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_HouseholderNetwork);
} // namespace
