// Cost per sample of effects at settings that pass their input unchanged (their defaults), with
// pass-through detection off (every block rendered in full, arg 0) and on (blocks copied, or the
// cheap path of an effect whose state must keep running, arg 1), after one second of warm-up,
// 48 kHz, blocks of 512. ChordDisplay and Enhancer render in full either way: the analysis is
// the one's work, and the other's output differs from its input by its denormal guards.

#include "J5EffectBench.h"

#include "dsp/effects/frame/EffectFrame.h"

namespace
{
void BM_PassThroughAtDefaults(benchmark::State& state, const char* className)
{
    J5Bench::EffectBenchRig rig(className, 48000.0f, 512);
    auto* frame = dynamic_cast<Olvex::J5M::EffectFrame*>(rig.effect.get());
    if (!frame)
    {
        state.SkipWithError("not a framed effect");
        return;
    }
    frame->setPassThroughDetection(state.range(0) != 0);
    rig.prepare();
    const Olvex::J5M::FlushDenormalsScope flush;
    for (int i = 0; i < 94; ++i)
        rig.block();
    for (auto _ : state)
        rig.block();
    J5Bench::perUnit(state, "per_sample", 512);
}
} // namespace

BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, VinylNoise, "VinylNoise")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, DoubleVibrato, "DoubleVibrato")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, ProfiledDistortion, "ProfiledDistortion")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, DJReverb, "DJReverb")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, DigitalDistortion, "DigitalDistortion")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, VolumeMods, "VolumeMods")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, Transient, "Transient")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, DJDelay, "DJDelay")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, ChordDisplay, "ChordDisplay")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, HarmonicEQ, "HarmonicEQ")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, GlowvaneDelay, "GlowvaneDelay")->ArgName("detect")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PassThroughAtDefaults, Enhancer, "Enhancer")->ArgName("detect")->Arg(0)->Arg(1);
