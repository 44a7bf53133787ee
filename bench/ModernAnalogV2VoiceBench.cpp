// One ModernAnalogV2 voice on a stand-in engine: both oscillators at 4x, both filters, and all 40
// matrix routes active. Cost per voice-sample.
#include "dsp/synths/modernanalog/ModernAnalogV2Voice.h"
#include "tests/support/dsp/ModernAnalogV2FakeEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using Olvex::J5M::ModernAnalogV2Settings;
using Olvex::J5M::ModernAnalogV2Voice;

void modernAnalogV2VoiceFullMatrixAt4x(benchmark::State& state)
{
    J5Test::FakeModernAnalogV2Engine engine;
    ModernAnalogV2Settings& s = engine.s;
    s.oversampling = 4;
    s.oscillators[1].type = 3;
    s.fmOn = true;
    s.fmAmount = 0.3f;
    s.sourceGain[ModernAnalogV2Settings::osc2] = 0.4f;
    s.sourceGain[ModernAnalogV2Settings::sub1] = 0.2f;
    s.sourceGain[ModernAnalogV2Settings::noise] = 0.1f;
    s.filters[0].mode = 0;  // ladder LP24
    s.filters[1].mode = 2;  // saturating LP12
    s.filters[1].input = 4; // after filter 1
    s.filters[0].postGain = s.filters[1].postGain = 0.5f;
    // Every route on: sources and destinations spread over the lists.
    const int sources[] = {10, 11, 12, 13, 5, 6, 7, 8, 14, 15, 16, 17, 20, 9};
    const int destinations[] = {7, 8, 9, 12, 13, 24, 25, 31, 32, 38, 42, 45, 49, 3, 23, 30, 53, 54, 2, 1};
    for (int i = 0; i < ModernAnalogV2Settings::routeCount; ++i)
    {
        auto& r = s.routes[i];
        r.on = true;
        r.source = sources[i % 14];
        r.destination = destinations[i % 20];
        r.depth = 0.05f;
        r.routeClass = ModernAnalogV2Settings::deriveRouteClass(i, r.source, r.destination, 0, 3);
    }
    ++s.matrixChangeCount;

    auto voice = std::make_unique<ModernAnalogV2Voice>();
    engine.current = voice.get();
    Olvex::J5M::xvEvent e;
    e.kind = 0x10;
    e.data1 = 57;
    e.data2 = 100;
    voice->start(e, engine, false, 0, 0, -1);
    float left[512] = {}, right[512] = {};
    for (auto _ : state)
    {
        voice->render(left, right, 512);
        benchmark::DoNotOptimize(left[511]);
    }
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(512.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(modernAnalogV2VoiceFullMatrixAt4x);
} // namespace
