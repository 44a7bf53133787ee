// Cost of the DSP library core: value-type mappings per call (table-interpolated against the
// exact exp/log10), findParameter per row over a saved state in table order, and the test
// effect's process and the silence test per sample. "per_call", "per_row" and "per_sample"
// counters read as time per unit.

#include "dsp/core/J5Effect.h"
#include "dsp/core/J5NodeHost.h"
#include "dsp/core/J5TestEffect.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
constexpr int blockSize = 512;
constexpr int callsPerIteration = 256;

void perUnit(benchmark::State& state, const char* name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Normalised values spread over 0..1, as parameter updates bring them. */
std::array<float, callsPerIteration> sweep()
{
    std::array<float, callsPerIteration> n{};
    for (int i = 0; i < callsPerIteration; ++i)
        n[i] = static_cast<float>((i * 97) % callsPerIteration) / static_cast<float>(callsPerIteration - 1);
    return n;
}

// normalisedToValue: the table lookup against the exact mapping of the same type ----

template <const auto& type, bool exact>
void BM_NormalisedToValue(benchmark::State& state)
{
    const auto n = sweep();
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (float x : n)
            sink += exact ? type.exactValue(x) : type.normalisedToValue(x);
        benchmark::DoNotOptimize(sink);
    }
    perUnit(state, "per_call", callsPerIteration);
}
BENCHMARK_TEMPLATE(BM_NormalisedToValue, lowFreqTableType, false)->Name("NormalisedToValue/lowFreqTable/interpolated");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, lowFreqTableType, true)->Name("NormalisedToValue/lowFreqTable/exact_exp");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, highFreqTableType, false)->Name("NormalisedToValue/highFreqTable/interpolated");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, highFreqTableType, true)->Name("NormalisedToValue/highFreqTable/exact_exp");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, gainTableType, false)->Name("NormalisedToValue/gainTable/interpolated");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, gainTableType, true)->Name("NormalisedToValue/gainTable/exact_log10");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, boostGainTableType, false)->Name("NormalisedToValue/boostGainTable/interpolated");
BENCHMARK_TEMPLATE(BM_NormalisedToValue, boostGainTableType, true)->Name("NormalisedToValue/boostGainTable/exact_log10");

// valueToNormalised: the exact inverse (log for Exp, pow for dB) of each interpolated type ----

template <const auto& type>
void BM_ValueToNormalised(benchmark::State& state)
{
    std::array<float, callsPerIteration> plain{};
    const auto n = sweep();
    for (int i = 0; i < callsPerIteration; ++i)
        plain[i] = type.exactValue(n[i]);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (float v : plain)
            sink += type.valueToNormalised(v);
        benchmark::DoNotOptimize(sink);
    }
    perUnit(state, "per_call", callsPerIteration);
}
BENCHMARK_TEMPLATE(BM_ValueToNormalised, lowFreqTableType)->Name("ValueToNormalised/lowFreqTable");
BENCHMARK_TEMPLATE(BM_ValueToNormalised, highFreqTableType)->Name("ValueToNormalised/highFreqTable");
BENCHMARK_TEMPLATE(BM_ValueToNormalised, gainTableType)->Name("ValueToNormalised/gainTable");
BENCHMARK_TEMPLATE(BM_ValueToNormalised, boostGainTableType)->Name("ValueToNormalised/boostGainTable");

// findParameter over a saved state in table order ----

/** A node with a table of rows, like a large effect. */
class WideNode : public xvDSP
{
public:
    explicit WideNode(int rows) : xvDSP(nullptr, nullptr), ids(static_cast<std::size_t>(rows))
    {
        for (int i = 0; i < rows; ++i)
        {
            ids[i] = "Param" + std::to_string(i);
            table.push_back({ids[i].c_str(), ids[i].c_str(), &lowFreqType, nullptr, i, 0, 0.5f, 0});
        }
        initParameters(table.data(), rows, rows);
    }
    std::vector<std::string> ids;
    std::vector<xvParameterInfo> table;
};

void BM_FindParameterInTableOrder(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    WideNode node(rows);
    std::vector<std::string> saved = node.ids; // the ids of a saved state, in table order
    int sink = 0;
    for (auto _ : state)
    {
        int hint = 0;
        for (const std::string& id : saved)
        {
            const int index = node.findParameter(id.c_str(), hint);
            hint = index + 1;
            sink += index;
        }
        benchmark::DoNotOptimize(sink);
    }
    perUnit(state, "per_row", rows);
}
BENCHMARK(BM_FindParameterInTableOrder)->Arg(23)->Arg(282);

// The test effect through the host and the silence test, 512-frame blocks ----

void BM_TestEffectProcess(benchmark::State& state)
{
    J5TestEffect effect(nullptr, nullptr);
    J5NodeHost host(effect);
    host.prepare(48000.0f, blockSize);
    std::vector<float> inL(blockSize, 0.25f), inR(blockSize, -0.25f), outL(blockSize), outR(blockSize);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (auto _ : state)
    {
        host.processBlock(in, out, blockSize, 120.0);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    perUnit(state, "per_sample", blockSize);
}
BENCHMARK(BM_TestEffectProcess);

void BM_IsSilent(benchmark::State& state)
{
    std::vector<float> left(blockSize, 1e-7f), right(blockSize, -1e-7f);
    float* channels[2] = {left.data(), right.data()};
    bool sink = false;
    for (auto _ : state)
    {
        sink ^= J5Effect::isSilent(channels, blockSize, 0, 2); // silent input: every sample is read
        benchmark::DoNotOptimize(sink);
    }
    perUnit(state, "per_sample", 2.0 * blockSize);
}
BENCHMARK(BM_IsSilent);
} // namespace
