// Cost of the dynamics effects, the gain, the effect switch and the multimode filter update:
// "per_sample" reads as time per stereo frame at 48 kHz (also 96 kHz), block 512; "per_call"
// as time per call.

#include "J5EffectBench.h"

#include "dsp/blocks/filters/MultimodeFilter.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/dynamics/Expander.h"
#include "dsp/effects/multi/EffectSwitch.h"

namespace J5DynamicsBench
{

using namespace Olvex::J5M;
using J5Bench::perUnit;

namespace
{
constexpr int block = 512;

void BM_Effect(benchmark::State& state, const char* className, float rate) { J5Bench::renderEffect(state, className, rate, block); }

void BM_CompressorMode(benchmark::State& state, float mode)
{
    J5Bench::renderEffect(state, "Compressor", 48000.0f, block, 0.5f, [mode](J5Effect& fx) { fx.setParameter(Compressor::mode, mode); });
}

/** The frame entry points the reverbs, delays and multi-effects call. */
void BM_CompressorFrameEntry(benchmark::State& state, int which)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = block;
    Compressor comp(nullptr, &info);
    comp.setStreamInfo(&info);
    std::vector<float> l(block), r(block);
    for (int i = 0; i < block; ++i)
        l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.13f * static_cast<float>(i));
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            float a = l[static_cast<std::size_t>(i)], b = r[static_cast<std::size_t>(i)];
            if (which == 0)
                comp.processFrame(&a, &b);
            else if (which == 1)
                comp.processFrameKeyed(&a, &b, b, a);
            else
                a = comp.processSample(a);
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
        }
    }
    perUnit(state, "per_sample", block);
}

/** The expander's worst case: a quiet input keeps it below the threshold (log and exp per sample). */
void BM_ExpanderQuiet(benchmark::State& state) { J5Bench::renderEffect(state, "Expander", 48000.0f, block, 0.001f); }

/** An effect switch around a compressor, settled on and while fading (a fade every block). */
void BM_EffectSwitch(benchmark::State& state, bool fading)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = block;
    Compressor comp(nullptr, &info);
    std::vector<float> scratchL(block), scratchR(block), l(block, 0.3f), r(block, 0.3f);
    float* scratch[2] = {scratchL.data(), scratchR.data()};
    float* io[2] = {l.data(), r.data()};
    EffectSwitch sw;
    sw.effect = &comp;
    sw.targetOn = true;
    sw.prepare(&info, scratch, 48000.0f);
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        if (fading)
        {
            sw.targetOn = !sw.currentOn;
            sw.position = 0.5f; // keep every block inside a fade
        }
        std::uint64_t flags = 0;
        sw.process(io, io, block, &flags, 0);
        benchmark::DoNotOptimize(l.data());
    }
    perUnit(state, "per_sample", block);
}

void BM_MultimodeSetFrequency(benchmark::State& state)
{
    MultimodeFilter f;
    f.init();
    f.setMode6();
    float fn = 0.001f;
    for (auto _ : state)
    {
        fn = fn > 0.4f ? 0.001f : fn * 1.01f;
        f.setFrequency(fn, 0.9f);
        benchmark::DoNotOptimize(f.F);
    }
    perUnit(state, "per_call", 1);
}

void BM_MultimodeStep6(benchmark::State& state)
{
    MultimodeFilter f;
    f.init();
    f.setMode6();
    f.setFrequency(0.02f, 0.0f);
    float x = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            x = f.step6(f.sections[0], x * -0.5f + 0.25f);
        benchmark::DoNotOptimize(x);
    }
    perUnit(state, "per_sample", block);
}
} // namespace

BENCHMARK_CAPTURE(BM_CompressorMode, Peak, 0.0f);
BENCHMARK_CAPTURE(BM_CompressorMode, RMS, 0.5f);
BENCHMARK_CAPTURE(BM_CompressorMode, Opto, 1.0f);
BENCHMARK_CAPTURE(BM_CompressorFrameEntry, processFrame, 0);
BENCHMARK_CAPTURE(BM_CompressorFrameEntry, processFrameKeyed, 1);
BENCHMARK_CAPTURE(BM_CompressorFrameEntry, processSample, 2);
BENCHMARK_CAPTURE(BM_Effect, Gain_48k, "Gain", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Dyn3Compressor_48k, "Dyn3Compressor", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Dyn3Compressor_96k, "Dyn3Compressor", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, Expander_48k, "Expander", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Expander_96k, "Expander", 96000.0f);
BENCHMARK(BM_ExpanderQuiet);
BENCHMARK_CAPTURE(BM_Effect, Gate_48k, "Gate", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Gate_96k, "Gate", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, NoiseGate_48k, "NoiseGate", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, NoiseGate_96k, "NoiseGate", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, Maximizer_48k, "Maximizer", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Maximizer_96k, "Maximizer", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, SafetyLimiter_48k, "SafetyLimiter", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, SafetyLimiter_96k, "SafetyLimiter", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, DeEsser_48k, "DeEsser", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, DeEsser_96k, "DeEsser", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, DeEsserPro_48k, "DeEsserPro", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, DeEsserPro_96k, "DeEsserPro", 96000.0f);
BENCHMARK_CAPTURE(BM_Effect, Transient_48k, "Transient", 48000.0f);
BENCHMARK_CAPTURE(BM_Effect, Transient_96k, "Transient", 96000.0f);
BENCHMARK_CAPTURE(BM_EffectSwitch, settled, false);
BENCHMARK_CAPTURE(BM_EffectSwitch, fading, true);
BENCHMARK(BM_MultimodeSetFrequency);
BENCHMARK(BM_MultimodeStep6);
} // namespace J5DynamicsBench
