// Cost of the equalisers and tone filters: "per_sample" reads as time per stereo frame at
// 48 kHz, block 512; "per_call" as time per curve request.

#include "J5EffectBench.h"

#include "dsp/effects/eq/GraphicEQ.h"
#include "dsp/effects/eq/ParametricEQ.h"
#include "dsp/effects/eq/ProfiledEQ.h"
#include "dsp/effects/eq/ThreeBandEQ.h"

namespace J5EqBench
{

using namespace Olvex::J5M;
using J5Bench::perUnit;

namespace
{
constexpr int block = 512;

void BM_Effect(benchmark::State& state, const char* className) { J5Bench::renderEffect(state, className, 48000.0f, block); }

/** Every section of the parametric EQ filtering: both cuts at 24 dB, every band boosted. */
void BM_ParametricEQAllBands(benchmark::State& state)
{
    J5Bench::renderEffect(state, "ParametricEQ", 48000.0f, block, 0.5f, [](J5Effect& fx) {
        for (std::int64_t i : {ParametricEQ::lowCutIn, ParametricEQ::highCutIn, ParametricEQ::lowCutType, ParametricEQ::highCutType})
            fx.setParameter(i, 1.0f);
        fx.setParameter(ParametricEQ::highCutFreq, 0.8f);
        for (std::int64_t i : {ParametricEQ::lowGain, ParametricEQ::lowMidGain, ParametricEQ::highMidGain, ParametricEQ::highGain, ParametricEQ::gain})
            fx.setParameter(i, 0.7f);
    });
}

/** The parametric EQ while a bell's gain moves every block (a crossfade always running). */
void BM_ParametricEQGliding(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("ParametricEQ", 48000.0f, block);
    rig.prepare();
    const FlushDenormalsScope flush;
    float n = 0.0f;
    for (auto _ : state)
    {
        n = n > 0.9f ? 0.1f : n + 0.05f;
        rig.effect->setParameter(ParametricEQ::lowMidGain, n);
        rig.block();
    }
    perUnit(state, "per_sample", block);
}

/** The three-band EQ while its mid gain glides (the damping limit and the steps every frame). */
void BM_ThreeBandEQGliding(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("ThreeBandEQ", 48000.0f, block);
    rig.prepare();
    const FlushDenormalsScope flush;
    float n = 0.0f;
    for (auto _ : state)
    {
        n = n > 0.9f ? 0.1f : n + 0.05f;
        rig.effect->setParameter(ThreeBandEQ::midGain, n);
        rig.block();
    }
    perUnit(state, "per_sample", block);
}

/** The graphic EQ with its resonators as vector lanes or as the scalar loop (same samples). */
void BM_GraphicEQ(benchmark::State& state, bool lanes)
{
    J5Bench::renderEffect(state, "GraphicEQ", 48000.0f, block, 0.5f,
                          [lanes](J5Effect& fx) { static_cast<GraphicEQ&>(fx).setUseLanes(lanes); });
}

/** The saturation filter on its digital (0) or analogue-model (1) core, with some drive. */
void BM_SaturationFilter(benchmark::State& state, float mode)
{
    J5Bench::renderEffect(state, "SaturationFilter", 48000.0f, block, 0.5f, [mode](J5Effect& fx) {
        fx.setParameter(0, mode);
        fx.setParameter(3, 0.4f);
        fx.setParameter(4, 0.6f);
    });
}

/** The profiled EQ while its depth glides: a redesign at every control tick (about 35 frames). */
void BM_ProfiledEQDepthGlide(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("ProfiledEQ", 48000.0f, block);
    rig.effect->setParameter(ProfiledEQ::profile, 1.0f);
    rig.prepare();
    const FlushDenormalsScope flush;
    bool up = false;
    for (auto _ : state)
    {
        up = !up;
        rig.effect->setParameter(ProfiledEQ::depth, up ? 1.0f : 0.0f);
        rig.block();
    }
    perUnit(state, "per_sample", block);
}

/** One 512-point curve request of the parametric EQ with every band on. */
void BM_ParametricEQCurve(benchmark::State& state)
{
    J5Bench::EffectBenchRig rig("ParametricEQ", 48000.0f, block);
    for (std::int64_t i : {ParametricEQ::lowCutIn, ParametricEQ::highCutIn})
        rig.effect->setParameter(i, 1.0f);
    for (std::int64_t i : {ParametricEQ::lowGain, ParametricEQ::lowMidGain, ParametricEQ::highMidGain, ParametricEQ::highGain})
        rig.effect->setParameter(i, 0.7f);
    rig.prepare();
    std::int64_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.effect->getData(ParametricEQ::keyCurve, &size));
    perUnit(state, "per_call", 1);
}
} // namespace

BENCHMARK(BM_ParametricEQAllBands);
BENCHMARK(BM_ParametricEQGliding);
BENCHMARK(BM_ParametricEQCurve);
BENCHMARK_CAPTURE(BM_Effect, ThreeBandEQ, "ThreeBandEQ");
BENCHMARK(BM_ThreeBandEQGliding);
BENCHMARK_CAPTURE(BM_Effect, FourBandEQ, "FourBandEQ");
BENCHMARK(BM_ProfiledEQDepthGlide);
BENCHMARK_CAPTURE(BM_GraphicEQ, lanes, true);
BENCHMARK_CAPTURE(BM_GraphicEQ, scalar, false);
BENCHMARK_CAPTURE(BM_Effect, KillEQ, "KillEQ");
BENCHMARK_CAPTURE(BM_Effect, HarmonicEQ, "HarmonicEQ");
BENCHMARK_CAPTURE(BM_Effect, Enhancer, "Enhancer");
BENCHMARK_CAPTURE(BM_Effect, HighpassFilter, "HighpassFilter");
BENCHMARK_CAPTURE(BM_Effect, VintageFilter, "VintageFilter"); // 2x oversampled: two passes and the decimator
BENCHMARK_CAPTURE(BM_SaturationFilter, DCF, 0.0f);
BENCHMARK_CAPTURE(BM_SaturationFilter, VCF, 1.0f);
BENCHMARK_CAPTURE(BM_Effect, Zestor, "Zestor");
} // namespace J5EqBench
