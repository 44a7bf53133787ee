// Cost per sample (both lanes) of the filter cores: the dual state-variable core of "@OTAF" (lane by
// lane, and both lanes side by side as its voice runs them) and the SH101 core, for 1, 2 and 4
// sub-steps and both sine methods, settled (stored coefficients) and gliding (coefficients
// recomputed every sample); the five Darnex cores and the ladders' saturated feedback (both lanes'
// tanh and input knee); and the delay line's fixed and interpolated reads (per channel-sample).

#include "engine/filters/dsp/DarnexCores.h"
#include "engine/filters/dsp/DelayLine.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "engine/filters/dsp/Sh101Filter.h"
#include "kernel/FastRandom.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int coreBlock = 512;

void perSampleCounter(benchmark::State& state, double samples)
{
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> coreNoise()
{
    std::vector<float> x(coreBlock);
    Tolvane::Dsp::FastRandom r;
    for (float& v : x)
        v = r.bipolar();
    return x;
}

template <int N, bool B, bool Gliding>
void BM_DualSvfWithFeedback(benchmark::State& state)
{
    using Tolvane::Dsp::SvfMode;
    Tolvane::Dsp::DualSvfWithFeedback<float, N, B> f;
    f.setCoefficients(0.02f, 0.8f);
    const std::vector<float> x = coreNoise();
    float cutoff = 0.01f;
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            if constexpr (Gliding)
            {
                cutoff = cutoff > 0.2f ? 0.01f : cutoff * 1.001f;
                f.setCoefficients(cutoff, 0.8f);
            }
            const float l = f.template process<SvfMode::lowPass, true>(0, x[static_cast<std::size_t>(i)]);
            const float r = f.template process<SvfMode::lowPass, true>(1, -x[static_cast<std::size_t>(i)]);
            benchmark::DoNotOptimize(l + r);
        }
    }
    perSampleCounter(state, coreBlock);
}

/** The same core with both lanes side by side in one vector (the OTA voice's loop). */
template <int N, bool B, bool Gliding>
void BM_DualSvfWithFeedbackLanes(benchmark::State& state)
{
    using Tolvane::Dsp::SvfMode;
    using Core = Tolvane::Dsp::DualSvfWithFeedback<float, N, B>;
    Core f;
    f.setCoefficients(0.02f, 0.8f);
    typename Core::Lanes lanes = f.loadLanes();
    typename Core::LaneCoefficients q = f.laneCoefficients();
    const std::vector<float> x = coreNoise();
    float cutoff = 0.01f;
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            if constexpr (Gliding)
            {
                cutoff = cutoff > 0.2f ? 0.01f : cutoff * 1.001f;
                f.setCoefficients(cutoff, 0.8f);
                q = f.laneCoefficients();
            }
            const float s = x[static_cast<std::size_t>(i)];
            const VFloat2 y = Core::template processLanes<SvfMode::lowPass, true, Tolvane::Dsp::RateBand::reference>(lanes, q, VFloat2(s, -s));
            benchmark::DoNotOptimize(y.v);
        }
    }
    perSampleCounter(state, coreBlock);
}

template <int N, bool B, bool Gliding>
void BM_Sh101Filter(benchmark::State& state)
{
    using V = VSimd<float, 2>;
    Olvex::J5M::SH101::Sh101Filter<V, N, B> f;
    f.setCoefficients(0.02f, 0.8f);
    const std::vector<float> x = coreNoise();
    float cutoff = 0.01f;
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            if constexpr (Gliding)
            {
                cutoff = cutoff > 0.2f ? 0.01f : cutoff * 1.001f;
                f.setCoefficients(cutoff, 0.8f);
            }
            const float s = x[static_cast<std::size_t>(i)];
            const V y = f.process(V(s, -s), 0.55f, 1.8181818f, 0.5f);
            benchmark::DoNotOptimize(y.v);
        }
    }
    perSampleCounter(state, coreBlock);
}

template <typename Core, int Mode>
void BM_DarnexCore(benchmark::State& state)
{
    using V = VSimd<float, 2>;
    Core core;
    core.setSampleRate(44100.0f);
    core.compute(1200.0f, Core::mapRez(7.0f));
    const std::vector<float> x = coreNoise();
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            const float s = x[static_cast<std::size_t>(i)];
            const V y = core.template step<Mode, false>(V(s, -s));
            benchmark::DoNotOptimize(y.v);
        }
    }
    perSampleCounter(state, coreBlock);
}

/** Arg 0: loop estimates within ±0.6 (the rational branch of the tanh, the common case); arg 1:
    magnitudes 1 to 3 (its exponential branch). */
void BM_LadderFeedback(benchmark::State& state)
{
    using V = VSimd<float, 2>;
    const std::vector<float> x = coreNoise();
    const bool large = state.range(0) != 0;
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            const float s = x[static_cast<std::size_t>(i)];
            const float e = large ? 2.0f + s : 0.6f * s;
            const V y = Znt::Filter::Darnex2::saturatedLadderInput(V(0.5f * s, -0.5f * s), V(e, -e), 2.0f);
            benchmark::DoNotOptimize(y.v);
        }
    }
    perSampleCounter(state, coreBlock);
}

template <bool Interpolated>
void BM_DelayLineRead(benchmark::State& state)
{
    Tolvane::Dsp::DelayLine line;
    line.setSize(5472);
    line.setDelay(5472);
    line.setDelay(137);
    const std::vector<float> x = coreNoise();
    float d = 137.65f;
    for (auto _ : state)
    {
        for (int i = 0; i < coreBlock; ++i)
        {
            float y;
            if constexpr (Interpolated)
            {
                line.write(x[static_cast<std::size_t>(i)]);
                d = d > 300.0f ? 137.65f : d + 0.01f;
                y = line.readInterpolated(d);
            }
            else
            {
                y = line.readFixed();
                line.write(x[static_cast<std::size_t>(i)]);
                line.advanceRead();
            }
            benchmark::DoNotOptimize(y);
        }
    }
    perSampleCounter(state, coreBlock);
}
} // namespace

BENCHMARK_TEMPLATE(BM_DarnexCore, Znt::Filter::Darnex2::Va1Core, 0)->Name("DarnexCore/VA1");
BENCHMARK_TEMPLATE(BM_DarnexCore, Znt::Filter::Darnex2::SvfCore, 0)->Name("DarnexCore/SVF");
BENCHMARK_TEMPLATE(BM_DarnexCore, Znt::Filter::Darnex2::MoogCore, 3)->Name("DarnexCore/Moog");
BENCHMARK_TEMPLATE(BM_DarnexCore, Znt::Filter::Darnex2::DiodeCore, 3)->Name("DarnexCore/Diode");
BENCHMARK_TEMPLATE(BM_DarnexCore, Znt::Filter::Darnex2::Korg35Core, 0)->Name("DarnexCore/Korg35");
BENCHMARK(BM_LadderFeedback)->Name("DarnexCore/LadderFeedback/small")->Arg(0);
BENCHMARK(BM_LadderFeedback)->Name("DarnexCore/LadderFeedback/large")->Arg(1);
BENCHMARK_TEMPLATE(BM_DelayLineRead, false)->Name("DelayLine/fixed");
BENCHMARK_TEMPLATE(BM_DelayLineRead, true)->Name("DelayLine/interpolated");

#define V3_FILTER_CORE_BENCH(core, n, b)                 \
    BENCHMARK_TEMPLATE(core, n, b, false)->Name(#core "<" #n "," #b ">/settled");  \
    BENCHMARK_TEMPLATE(core, n, b, true)->Name(#core "<" #n "," #b ">/gliding")

V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 1, true);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 1, false);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 2, true);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 2, false);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 4, true);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedback, 4, false);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedbackLanes, 2, true);
V3_FILTER_CORE_BENCH(BM_DualSvfWithFeedbackLanes, 4, false);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 1, true);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 1, false);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 2, true);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 2, false);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 4, true);
V3_FILTER_CORE_BENCH(BM_Sh101Filter, 4, false);
