// Cost of the delays and the double vibrato they embed: "per_sample" reads as time per stereo
// frame at 48 kHz, block 512 (per five-channel frame for MultiTapSurround), settled and while
// a time change crossfades every block; "per_call" as time per frame operation.

#include "J5EffectBench.h"

#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/delay/Delay.h"
#include "dsp/effects/delay/DJDelay.h"
#include "dsp/effects/delay/DJReverb.h"
#include "dsp/effects/delay/DiffuserDelay.h"
#include "dsp/effects/delay/DiffusorDelayMKII.h"
#include "dsp/effects/delay/DynamicDelay.h"
#include "dsp/effects/delay/FilterTapDelay.h"
#include "dsp/effects/delay/FinalDelay.h"
#include "dsp/effects/delay/GlowvaneDelay.h"
#include "dsp/effects/delay/MultiTapDelay.h"
#include "dsp/effects/delay/MultiTapSurround.h"
#include "dsp/effects/delay/ProDelay.h"
#include "dsp/effects/delay/TapeDelay.h"

namespace J5DelayBench
{

using namespace Olvex::J5M;
using J5Bench::perUnit;

namespace
{
constexpr int block = 512;
constexpr float rate = 48000.0f;

void BM_Settled(benchmark::State& state, const char* className) { J5Bench::renderEffect(state, className, rate, block); }

/** A time row that moves every block, so every block renders a crossfade (or ramp, or fade). */
void BM_TimeChanging(benchmark::State& state, const char* className, int syncRow, int timeRow)
{
    J5Bench::EffectBenchRig rig(className, rate, block);
    if (syncRow >= 0)
        rig.effect->setParameter(syncRow, 0.0f);
    rig.prepare();
    const FlushDenormalsScope flush;
    int n = 0;
    for (auto _ : state)
    {
        rig.effect->setParameter(timeRow, (n++ & 1) ? 0.30f : 0.31f);
        rig.block();
    }
    perUnit(state, "per_sample", block);
}

void BM_TapeDelayFourHeads(benchmark::State& state)
{
    J5Bench::renderEffect(state, "TapeDelay", rate, block, 0.5f, [](J5Effect& fx) {
        for (int k = 0; k < TapeDelay::tapCount; ++k)
            fx.setParameter(TapeDelay::on1 + 5 * k, 1.0f);
        fx.setParameter(TapeDelay::wow, 0.5f);
    });
}

void BM_ProDelayFull(benchmark::State& state, float tapMode)
{
    J5Bench::renderEffect(state, "ProDelay", rate, block, 0.5f, [tapMode](J5Effect& fx) {
        fx.setParameter(ProDelay::tapMode, tapMode);
        fx.setParameter(ProDelay::fdbkComp, 1.0f);
        fx.setParameter(ProDelay::fdbkDist, 0.5f);
        fx.setParameter(ProDelay::fdbkReso, 0.5f);
        fx.setParameter(ProDelay::fdbkLFO, 1.0f);
        fx.setParameter(ProDelay::diffDepth, 0.5f);
        fx.setParameter(ProDelay::vibratoDepth, 0.5f);
        fx.setParameter(ProDelay::vibratoMode, 0.5f);
        fx.setParameter(ProDelay::fdbkResetOn, 1.0f);
    });
}

/** All eight taps filtered, the cutoff LFO moving and the delay modulated. */
void BM_FilterTapDelayEightTaps(benchmark::State& state, float modMode)
{
    J5Bench::renderEffect(state, "FilterTapDelay", rate, block, 0.5f, [modMode](J5Effect& fx) {
        fx.setParameter(FilterTapDelay::cutoffDepth, 0.7f);
        fx.setParameter(FilterTapDelay::modMode, modMode);
        fx.setParameter(FilterTapDelay::modDepth, 0.8f);
    });
}

/** DJDelay engaged in a mode, the song position advancing as a playing host's so the grid
    engages it; "Roll" loops until Off, so the loop player runs for the whole measurement. */
void BM_DJDelay(benchmark::State& state, int mode)
{
    J5Bench::EffectBenchRig rig("DJDelay", rate, block);
    rig.effect->setParameter(DJDelay::modeRow, static_cast<float>(mode) / 16.0f);
    rig.effect->setParameter(DJDelay::depthRow, 0.6f);
    rig.effect->setParameter(DJDelay::lphp, 0.3f);
    rig.prepare();
    rig.effect->setParameter(DJDelay::on, 1.0f);
    const FlushDenormalsScope flush;
    for (int i = 0; i < 200; ++i)
    {
        rig.block();
        rig.info.advancePosition(block);
    }
    if (!static_cast<DJDelay&>(*rig.effect).isEngaged())
    {
        state.SkipWithError("the mode did not engage");
        return;
    }
    for (auto _ : state)
    {
        rig.block();
        rig.info.advancePosition(block);
    }
    perUnit(state, "per_sample", block);
}

/** DJReverb on in a mode, the song position advancing; a freeze that has ended is switched off
    and on again, so the measurement averages whole engage cycles. "Rise" runs several tank
    frames per output frame as it speeds up: its worst case. */
void BM_DJReverb(benchmark::State& state, int mode)
{
    J5Bench::EffectBenchRig rig("DJReverb", rate, block);
    rig.effect->setParameter(DJReverb::modeRow, static_cast<float>(mode) / 9.0f);
    rig.effect->setParameter(DJReverb::depthRow, 0.7f);
    rig.effect->setParameter(DJReverb::param1, 0.3f);
    rig.prepare();
    auto& reverb = static_cast<DJReverb&>(*rig.effect);
    rig.effect->setParameter(DJReverb::on, 1.0f);
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        rig.block();
        rig.info.advancePosition(block);
        if (reverb.isDone())
        {
            rig.effect->setParameter(DJReverb::on, 0.0f);
            rig.effect->setParameter(DJReverb::on, 1.0f);
        }
    }
    perUnit(state, "per_sample", block);
}

void BM_MultiTapSurround(benchmark::State& state)
{
    xvStreamInfo info;
    info.setSampleRate(rate);
    info.blockSize = block;
    info.setTempo(120.0);
    MultiTapSurround fx(nullptr, &info);
    for (int k = 0; k < 5; ++k)
        fx.setParameter(13 + 5 * k, 0.5f); // every tap on front and rear
    fx.setStreamInfo(&info);
    std::vector<float> buffers[5];
    float* channels[5];
    for (int c = 0; c < 5; ++c)
    {
        buffers[c].assign(block, 0.0f);
        for (int i = 0; i < block; ++i)
            buffers[c][static_cast<std::size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i * (c + 1)));
        channels[c] = buffers[c].data();
    }
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        std::uint64_t flags = xvProcessFlags::channels3And4 | xvProcessFlags::channel5;
        fx.process(channels, channels, block, &flags, 0);
        benchmark::DoNotOptimize(buffers[0].data());
    }
    perUnit(state, "per_sample", block);
}

/** The vibrato's frame operations, as the pro delay and the algorithmic reverb call them. */
void BM_DoubleVibratoFrame(benchmark::State& state, bool flutter)
{
    xvStreamInfo info;
    info.setSampleRate(rate);
    info.blockSize = block;
    DoubleVibrato fx(nullptr, &info);
    fx.setParameter(DoubleVibrato::vibDepth, 0.5f);
    fx.setParameter(DoubleVibrato::vibWowFluttBal, 0.5f);
    fx.setStreamInfo(&info);
    float l = 0.1f, r = -0.1f;
    const FlushDenormalsScope flush;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            if (flutter)
                fx.processFrameFlutter(&l, &r);
            else
                fx.processFrame(&l, &r);
            l = 0.999f * l + 0.01f;
        }
        benchmark::DoNotOptimize(l);
    }
    perUnit(state, "per_call", block);
}

void BM_DoubleVibratoFull(benchmark::State& state)
{
    J5Bench::renderEffect(state, "DoubleVibrato", rate, block, 0.5f, [](J5Effect& fx) {
        fx.setParameter(DoubleVibrato::vibDepth, 0.5f);
        fx.setParameter(DoubleVibrato::vibXMod, 0.3f);
        fx.setParameter(DoubleVibrato::vibVary, 0.5f);
        fx.setParameter(DoubleVibrato::vibStereo, 0.5f);
    });
}
} // namespace

BENCHMARK_CAPTURE(BM_Settled, Delay, "Delay");
BENCHMARK_CAPTURE(BM_Settled, DynamicDelay, "DynamicDelay");
BENCHMARK_CAPTURE(BM_Settled, DiffuserDelay, "DiffuserDelay");
BENCHMARK_CAPTURE(BM_Settled, DiffusorDelayMKII, "DiffusorDelayMKII");
BENCHMARK_CAPTURE(BM_Settled, FinalDelay, "FinalDelay");
BENCHMARK_CAPTURE(BM_Settled, GlowvaneDelay, "GlowvaneDelay");
BENCHMARK_CAPTURE(BM_Settled, MultiTapDelay, "MultiTapDelay");
BENCHMARK_CAPTURE(BM_Settled, TapeDelay, "TapeDelay");
BENCHMARK_CAPTURE(BM_Settled, ProDelay, "ProDelay");
BENCHMARK_CAPTURE(BM_TimeChanging, Delay, "Delay", Delay::sync, Delay::time);
BENCHMARK_CAPTURE(BM_TimeChanging, DynamicDelay, "DynamicDelay", DynamicDelay::sync, DynamicDelay::time);
BENCHMARK_CAPTURE(BM_TimeChanging, DiffuserDelay, "DiffuserDelay", -1, DiffuserDelay::diffusionRow);
BENCHMARK_CAPTURE(BM_TimeChanging, DiffusorDelayMKII, "DiffusorDelayMKII", DiffusorDelayMKII::sync, DiffusorDelayMKII::delay);
BENCHMARK_CAPTURE(BM_TimeChanging, FinalDelay, "FinalDelay", FinalDelay::sync, FinalDelay::time);
BENCHMARK_CAPTURE(BM_TimeChanging, GlowvaneDelay, "GlowvaneDelay", GlowvaneDelay::sync, GlowvaneDelay::time);
BENCHMARK_CAPTURE(BM_TimeChanging, MultiTapDelay, "MultiTapDelay", MultiTapDelay::sync, MultiTapDelay::delayRow);
BENCHMARK_CAPTURE(BM_TimeChanging, TapeDelay, "TapeDelay", TapeDelay::sync, TapeDelay::time);
BENCHMARK_CAPTURE(BM_TimeChanging, ProDelayDigital, "ProDelay", ProDelay::sync, ProDelay::time);
BENCHMARK_CAPTURE(BM_Settled, FilterTapDelay, "FilterTapDelay");
BENCHMARK_CAPTURE(BM_TimeChanging, FilterTapDelay, "FilterTapDelay", FilterTapDelay::sync, FilterTapDelay::masterDelay);
BENCHMARK_CAPTURE(BM_FilterTapDelayEightTaps, Sine, 0.2f);
BENCHMARK_CAPTURE(BM_FilterTapDelayEightTaps, Pitch, 1.0f);
BENCHMARK_CAPTURE(BM_DJDelay, Echo, DJDelay::echo);
BENCHMARK_CAPTURE(BM_DJDelay, Spiral, DJDelay::spiral);
BENCHMARK_CAPTURE(BM_DJDelay, Roll, DJDelay::roll);
BENCHMARK_CAPTURE(BM_DJReverb, Classic1, DJReverb::classic1);
BENCHMARK_CAPTURE(BM_DJReverb, LFO, DJReverb::lfo);
BENCHMARK_CAPTURE(BM_DJReverb, Reverse, DJReverb::reverse);
BENCHMARK_CAPTURE(BM_DJReverb, Rise, DJReverb::rise);
BENCHMARK(BM_TapeDelayFourHeads);
BENCHMARK_CAPTURE(BM_ProDelayFull, Single, 0.0f);
BENCHMARK_CAPTURE(BM_ProDelayFull, Cross, 1.0f);
BENCHMARK(BM_MultiTapSurround);
BENCHMARK(BM_DoubleVibratoFull);
BENCHMARK_CAPTURE(BM_DoubleVibratoFrame, processFrame, false);
BENCHMARK_CAPTURE(BM_DoubleVibratoFrame, processFrameFlutter, true);
} // namespace J5DelayBench
