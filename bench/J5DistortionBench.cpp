// Cost of the distortion and lo-fi effects: "per_sample" reads as time per stereo frame at
// 48 kHz, block 512.

#include "J5EffectBench.h"

#include "dsp/effects/distortion/AmpSimulator.h"
#include "dsp/effects/distortion/ProfiledDistortion.h"

namespace J5DistortionBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int block = 512;

/** One model at depth 0.8, oversampling on (where the model allows it) or off. */
void BM_ProfiledDistortion(benchmark::State& state, int model, bool oversample)
{
    J5Bench::renderEffect(state, "ProfiledDistortion", 48000.0f, block, 0.5f, [model, oversample](J5Effect& fx) {
        fx.setParameter(2, static_cast<float>(model) / 8.0f);
        fx.setParameter(0, 0.8f);
        fx.setParameter(61, oversample ? 1.0f : 0.0f);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_ProfiledDistortion, AmpClassic_os, 0, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, AmpClassic, 0, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, AmpHeavy_os, 1, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, AmpHeavy, 1, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Tubes_os, 2, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Tubes, 2, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Transformer, 3, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Vinyl, 4, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Speaker_os, 5, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Speaker, 5, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Diodes_os, 6, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Diodes, 6, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Synth, 7, false);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Digital_os, 8, true);
BENCHMARK_CAPTURE(BM_ProfiledDistortion, Digital, 8, false);

namespace
{
void BM_TubeDrive(benchmark::State& state)
{
    J5Bench::renderEffect(state, "TubeDrive", 48000.0f, 512, 0.5f, [](J5Effect& fx) { fx.setParameter(0, 0.7f); });
}
} // namespace

BENCHMARK(BM_TubeDrive);

namespace
{
void BM_SoftClipper(benchmark::State& state, bool antiAliasing)
{
    J5Bench::renderEffect(state, "SoftClipper", 48000.0f, 512, 0.8f, [antiAliasing](J5Effect& fx) {
        fx.setParameter(5, antiAliasing ? 1.0f : 0.0f);
        fx.setParameter(7, 1.0f);
        fx.setParameter(9, 1.0f);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_SoftClipper, tanh, false);
BENCHMARK_CAPTURE(BM_SoftClipper, tanh_adaa, true);

namespace
{
void BM_DiodeClip(benchmark::State& state, bool oversample)
{
    J5Bench::renderEffect(state, "DiodeClip", 48000.0f, 512, 0.5f, [oversample](J5Effect& fx) { fx.setParameter(6, oversample ? 1.0f : 0.0f); });
}
} // namespace

BENCHMARK_CAPTURE(BM_DiodeClip, x2, true);
BENCHMARK_CAPTURE(BM_DiodeClip, x1, false);

namespace
{
void BM_Distortion(benchmark::State& state, float mode, float stereo)
{
    J5Bench::renderEffect(state, "Distortion", 48000.0f, 512, 0.5f, [mode, stereo](J5Effect& fx) {
        fx.setParameter(0, mode);
        fx.setParameter(7, stereo);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_Distortion, hard_mono, 0.0f, 0.0f);
BENCHMARK_CAPTURE(BM_Distortion, soft_stereo, 0.5f, 1.0f);

namespace
{
void BM_DigitalDistortionGlitch(benchmark::State& state)
{
    J5Bench::renderEffect(state, "DigitalDistortion", 48000.0f, 512, 0.5f, [](J5Effect& fx) {
        fx.setParameter(0, 0.8f);
        fx.setParameter(1, 0.5f);
        fx.setParameter(4, 1.0f);
    });
}
} // namespace

BENCHMARK(BM_DigitalDistortionGlitch);

namespace
{
void BM_Decimator(benchmark::State& state, bool antiAlias)
{
    J5Bench::renderEffect(state, "Decimator", 48000.0f, 512, 0.5f, [antiAlias](J5Effect& fx) {
        fx.setParameter(0, 0.4f);
        fx.setParameter(4, 0.5f);
        fx.setParameter(5, antiAlias ? 1.0f : 0.0f);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_Decimator, plain, false);
BENCHMARK_CAPTURE(BM_Decimator, antialias, true);

namespace
{
void BM_FuzzWah(benchmark::State& state)
{
    J5Bench::renderEffect(state, "FuzzWah", 48000.0f, 512, 0.5f, [](J5Effect& fx) { fx.setParameter(2, 1.0f); });
}
} // namespace

BENCHMARK(BM_FuzzWah);

namespace
{
void BM_Vinyl(benchmark::State& state)
{
    J5Bench::renderEffect(state, "Vinyl", 48000.0f, 512, 0.5f, [](J5Effect& fx) { fx.setParameter(0, 0.5f); });
}
} // namespace

BENCHMARK(BM_Vinyl);

namespace
{
/** Every source on: depth, crackle, clicks, pops, rumble, hiss and hum. */
void BM_VinylNoise(benchmark::State& state)
{
    J5Bench::renderEffect(state, "VinylNoise", 48000.0f, 512, 0.5f, [](J5Effect& fx) {
        fx.setParameter(0, 1.0f);
        for (int row : {2, 3, 5, 6, 7, 10})
            fx.setParameter(row, 0.8f);
        fx.setParameter(12, 1.0f);
    });
}
} // namespace

BENCHMARK(BM_VinylNoise);

namespace
{
/** Driven through the "4x12"" cabinet with top boost, as vector lanes or the scalar loop. */
void BM_AmpSimulator(benchmark::State& state, bool lanes)
{
    J5Bench::renderEffect(state, "AmpSimulator", 48000.0f, 512, 0.5f, [lanes](J5Effect& fx) {
        static_cast<AmpSimulator&>(fx).setUseLanes(lanes);
        fx.setParameter(AmpSimulator::driveRow, 0.6f);
        fx.setParameter(AmpSimulator::topBoost, 0.5f);
        fx.setParameter(AmpSimulator::cabModel, 0.7f);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_AmpSimulator, vector, true);
BENCHMARK_CAPTURE(BM_AmpSimulator, scalar, false);
} // namespace J5DistortionBench
