// Cost of the Quillo oscillator's four lanes: "per_sample" reads as time per voice-sample, all
// four lanes computed in one vector pass and mixed into a stereo pair, with the four-wide SSE2
// kernel (/0) and the AVX kernel that runs two samples per pass (/1, where the processor has AVX).

#include "engine/oscillators/QuilloKernels.h"
#include "kernel/TuningScale.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
namespace Quillo = Znt::Osc::Quillo;
namespace P = Znt::Osc::Quillo::Parameter;

constexpr int blockSize = 128;

void BM_QuilloVoiceFourLanes(benchmark::State& state)
{
    const auto kernel = state.range(0) == 0 ? Quillo::LaneKernel::sse2 : Quillo::LaneKernel::avx;
    if (kernel == Quillo::LaneKernel::avx && Quillo::bestLaneKernel() != kernel)
    {
        state.SkipWithError("this processor has no AVX");
        return;
    }
    float values[P::numParameters] = {};
    for (int k = 0; k < Quillo::numLanes; ++k)
    {
        values[P::shape1 + k] = 0.2f * static_cast<float>(k + 1); // four different waves
        values[P::level1 + k] = 0.25f;
        values[P::transpose1 + k] = 0.5f + 0.05f * static_cast<float>(k);
        values[P::fine1 + k] = 0.5f;
        values[P::pw1 + k] = 0.3f;
        values[P::phase1 + k] = 0.5f;
    }
    const auto& scale = Tolvane::TuningScale::getDefault();
    Quillo::VoiceLanes lanes;
    lanes.start();
    for (int i = P::shape1; i < P::numParameters; ++i)
        lanes.setParameter(i, values[i], values, P::numParameters, scale);
    lanes.setPitch(220.0f, 1.0f / 48000.0f);
    const auto block = Quillo::BlockValues::fromVoiceValues(values, P::numParameters);
    std::vector<float> left(blockSize), right(blockSize);
    for (auto _ : state)
    {
        lanes.renderAdding(block, left.data(), right.data(), 0.5f, 0.5f, blockSize, kernel);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuilloVoiceFourLanes)->Arg(0)->Arg(1);
} // namespace
