// The per-voice modulation units of the classic synth base: an envelope generator's tick, a step
// modulator's tick and the sixteen matrix routes of one control tick. Reports ns per tick.

#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/EnvelopeGenerator.h"
#include "dsp/synths/patch/ModMatrixRow.h"
#include "dsp/synths/patch/StepModulator.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace Olvex::J5M;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
constexpr int ticks = 1024;

void envelopeTick(benchmark::State& state)
{
    EnvelopeParams p;
    p.setSampleRate(1378.125f);
    p.setParameter(1, 0.3f);
    p.setParameter(9, 0.4f);
    p.setParameter(12, 0.5f);
    EnvelopeGenerator g;
    g.start(&p, 0.8f, 0.0f);
    for (auto _ : state)
    {
        g.update();
        float sum = 0.0f;
        for (int i = 0; i < ticks; ++i)
            sum += g.advance();
        if (g.stage == EnvelopeGenerator::sustain)
            g.start(&p, 0.8f, 0.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/tick"] = benchmark::Counter(static_cast<double>(ticks), perItem);
}
BENCHMARK(envelopeTick);

void stepModulatorTick(benchmark::State& state)
{
    xvStreamInfo info;
    ModulatorParams p;
    p.setRate(&info, 1378.125f);
    p.setParameter(0, 1.0f);
    p.setParameter(3, 0.8f);
    p.setParameter(8, 0.3f);
    StepModulator m;
    m.start(&p, true);
    for (auto _ : state)
    {
        m.update();
        float sum = 0.0f;
        for (int i = 0; i < ticks; ++i)
            sum += m.advance();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/tick"] = benchmark::Counter(static_cast<double>(ticks), perItem);
}
BENCHMARK(stepModulatorTick);

/** Sixteen routes of mixed operations into four accumulators, as one voice's control tick. */
void matrixRoutesTick(benchmark::State& state)
{
    float sources[4] = {0.3f, -0.2f, 0.7f, 0.1f};
    float modifier = 0.5f;
    float destinations[4] = {};
    ModRoute routes[ModMatrixRow::entryCount];
    const int codes[ModMatrixRow::entryCount] = {0, ModMatrixRow::opLag, ModMatrixRow::opSmooth, ModMatrixRow::opDrive, 0,
                                                 ModMatrixRow::opQuantize, ModMatrixRow::opSampleHold, ModMatrixRow::opFadeIn,
                                                 1, ModMatrixRow::opExp, ModMatrixRow::opCurve, ModMatrixRow::opXFade, 0,
                                                 ModMatrixRow::opPeakHold, ModMatrixRow::opWrap, ModMatrixRow::opDrift};
    for (int k = 0; k < ModMatrixRow::entryCount; ++k)
        ModMatrixRow::compileRoute(routes[k], &sources[k % 4], k % 3 == 0 ? &modifier : nullptr, &destinations[k % 4], codes[k],
                                   0.4f, 0.5f);
    for (auto _ : state)
    {
        for (int t = 0; t < ticks; ++t)
        {
            destinations[0] = destinations[1] = destinations[2] = 0.0f;
            destinations[3] = 1.0f;
            for (ModRoute& r : routes)
                r.run();
            sources[t & 3] = -sources[t & 3];
        }
        benchmark::DoNotOptimize(destinations);
    }
    state.counters["ns/tick"] = benchmark::Counter(static_cast<double>(ticks), perItem);
}
BENCHMARK(matrixRoutesTick);
} // namespace
