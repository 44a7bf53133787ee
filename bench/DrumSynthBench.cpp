// DrumSynth per sample: a hit with all ten layers synthesised, and a hit replayed from the hit
// cache (the nine cacheable layers: a sounding MK9 layer keeps every hit synthesised).

#include "dsp/synths/drumsynth/DrumSynth.h"
#include "tests/dsp/synths/drumsynth/DrumSynthTestSupport.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace DrumSynthBench
{

namespace
{
using namespace DrumTest;

const auto perItemDrums = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
constexpr int hitFrames = 24000; // half a second at 48 kHz

const ContentFolder& benchContent()
{
    static ContentFolder folder("bench");
    return folder;
}

/** Every layer on, the metal layers with stereo partials and FM. */
void allLayers(Rig& rig)
{
    rig.content(benchContent().root);
    for (int row : Olvex::J5M::drumLayerOnRow)
        rig.drums->setParameter(row, 1.0f);
    rig.set("MKtHarmWidth", 0.6f);
    rig.set("MKtFM", 0.4f);
    rig.set("MKt2HarmWidth", 0.6f);
    rig.set("MGnGrainMode", 0.0f);
    rig.set("MGn2GrainMode", 0.0f);
    rig.set("Oneshot", 1.0f);
    rig.set("GlideTime", 0.0f); // a held MK9 hit would otherwise glide instead of starting again
}

/** One hit per iteration, rendered for half a second in 512-frame blocks. */
void playHits(benchmark::State& state, Rig& rig)
{
    std::vector<float> left(512), right(512);
    const std::vector<TimedEvent> none;
    for (auto _ : state)
    {
        const std::vector<TimedEvent> hit = {{rig.driver.position(), noteStart(36, 100)}};
        std::size_t next = 0;
        for (int done = 0; done < hitFrames; done += 512)
            rig.driver.renderBlock(left.data(), right.data(), 512, hit.data(), hit.size(), next);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_sample"] = benchmark::Counter(hitFrames, perItemDrums);
}

void drumHitSynthesised(benchmark::State& state)
{
    Rig rig(48000.0f, 512);
    allLayers(rig);
    playHits(state, rig);
}
BENCHMARK(drumHitSynthesised);

void drumHitReplayed(benchmark::State& state)
{
    Rig rig(48000.0f, 512);
    allLayers(rig);
    rig.set("MK9On", 0.0f);
    rig.render({{0, noteStart(36, 100)}}, 48000 * 11); // recorded, up to the cache's ten seconds
    rig.render({{0, noteStart(36, 100)}}, 512);
    if (rig.drums->getCacheLength() == 0 || !rig.drums->isCacheComplete())
    {
        state.SkipWithError("the hit was not recorded");
        return;
    }
    const int replaysBefore = rig.driver.ledger().countOf(5);
    playHits(state, rig);
    state.counters["replayed"] = rig.drums->isCacheComplete() ? 1.0 : 0.0;
    (void)replaysBefore;
}
BENCHMARK(drumHitReplayed);
} // namespace
} // namespace DrumSynthBench
