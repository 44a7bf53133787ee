// Cost of the tempo-grid, time, pitch and spectral effects: "per_sample" reads as time per frame
// at 48 kHz, block 512, stereo; the FFT and detection effects also as "per_call", time per
// block with their share of the frames and analyses.

#include "J5EffectBench.h"

#include "dsp/core/xvEvent.h"
#include "dsp/effects/dynamics/Pumper.h"
#include "dsp/effects/pitch/AutoTune.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/spectral/Spectral.h"
#include "dsp/effects/time/BeatCutter.h"
#include "dsp/effects/time/DJPlatter.h"
#include "dsp/effects/time/GrainCloud.h"
#include "dsp/effects/time/HalfSpeed.h"
#include "dsp/effects/time/Stutter.h"

namespace J5PitchTimeBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int block = 512;
constexpr float rate = 48000.0f;

void BM_PitchTime(benchmark::State& state, const char* className, std::function<void(J5Effect&)> setup)
{
    J5Bench::renderEffect(state, className, rate, block, 0.5f, setup);
}

/** Also as time per block: the FFT frames and the pitch analyses land on some blocks only. */
void BM_PitchTimeBlock(benchmark::State& state, const char* className, std::function<void(J5Effect&)> setup)
{
    J5Bench::renderEffect(state, className, rate, block, 0.5f, setup);
    J5Bench::perUnit(state, "per_call", 1);
}
} // namespace

BENCHMARK_CAPTURE(BM_PitchTimeBlock, PitchShift, "PitchShift", [](J5Effect& fx) { fx.setParameter(0, 0.75f); });
BENCHMARK_CAPTURE(BM_PitchTime, PitchShifter, "PitchShifter", [](J5Effect& fx) { fx.setParameter(PitchShifter::shift, 0.6f); });
BENCHMARK_CAPTURE(BM_PitchTimeBlock, AutoTune, "AutoTune", [](J5Effect& fx) { fx.setParameter(AutoTune::scale, 9.0f / 13.0f); });
BENCHMARK_CAPTURE(BM_PitchTime, Stutter, "Stutter", [](J5Effect& fx) { fx.setParameter(Stutter::sweepIndex, 0.7f); });
BENCHMARK_CAPTURE(BM_PitchTime, TranceGate, "TranceGate", [](J5Effect& fx) { fx.setParameter(6, 0.5f); });
BENCHMARK_CAPTURE(BM_PitchTime, DJPlatter, "DJPlatter", [](J5Effect& fx) { fx.setParameter(DJPlatter::on, 1.0f); });
BENCHMARK_CAPTURE(BM_PitchTime, Pumper, "Pumper", [](J5Effect&) {});
BENCHMARK_CAPTURE(BM_PitchTime, HalfSpeed, "HalfSpeed", [](J5Effect& fx) { fx.setParameter(HalfSpeed::hpf, 0.3f); });
// Eight grains at once: 100 Hz triggers of 800 % length keep every voice busy.
BENCHMARK_CAPTURE(BM_PitchTime, GrainCloudEightGrains, "GrainCloud", [](J5Effect& fx) {
    fx.setParameter(GrainCloud::rate, 1.0f);
    fx.setParameter(GrainCloud::length, 1.0f);
});

/** Spectral with the harmonic comb on the lowest note (16.35 Hz): the comb's worst case, about
    1350 multiples of the spacing below the top bin at 44.1 kHz. */
void spectralWorstCase(J5Effect& fx)
{
    fx.setParameter(Spectral::harmOn, 1.0f);
    fx.setParameter(Spectral::harm, 0.5f);
    fx.setParameter(Spectral::dissolve, 0.5f);
    xvEvent lowest;
    lowest.kind = 0x90;
    lowest.data1 = 0;
    lowest.data2 = 100;
    fx.processEvent(&lowest);
}

BENCHMARK_CAPTURE(BM_PitchTimeBlock, Spectral, "Spectral", [](J5Effect&) {});
BENCHMARK_CAPTURE(BM_PitchTimeBlock, SpectralHarmonizeLowestNote, "Spectral", spectralWorstCase);

void BM_SpectralWorstCaseAt44k(benchmark::State& state)
{
    J5Bench::renderEffect(state, "Spectral", 44100.0f, block, 0.5f, spectralWorstCase);
    J5Bench::perUnit(state, "per_call", 1);
}
BENCHMARK(BM_SpectralWorstCaseAt44k);

BENCHMARK_CAPTURE(BM_PitchTime, BeatCutter, "BeatCutter", [](J5Effect& fx) {
    fx.setParameter(BeatCutter::repeat, 0.5f);
    fx.setParameter(BeatCutter::scratch, 0.5f);
    fx.setParameter(BeatCutter::freeze, 0.5f);
});
} // namespace J5PitchTimeBench
