// The vintage bassline per sample (its one voice with sub, fifth, boost and drive on) and the
// electric piano per voice-sample with 16 voices holding bell and noise.

#include "dsp/synths/electricpiano/ElectricPianoModel.h"
#include "dsp/synths/vintagebassline/VintageBassline.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::ElectricPianoModel;
using Olvex::J5M::VintageBassline;

/** n items per iteration, shown as the time per item (e.g. "2.8ns"). */
const auto perItemBP = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void basslinePerSample(benchmark::State& state)
{
    TestPatch patch;
    BlockDriver driver(patch, "VintageBassline", 48000.0f, 512);
    xvDSP& node = *driver.dsp();
    using P = VintageBassline::Param;
    node.setParameter(P::ampDecay, 1.0f); // the note never decays: every block is the sounding path
    node.setParameter(P::sub, 1.0f);
    node.setParameter(P::fifth, 1.0f);
    node.setParameter(P::eqGain, 0.5f);
    node.setParameter(P::drive, 0.6f);
    node.setParameter(P::driveType, static_cast<float>(state.range(0)));
    const std::vector<TimedEvent> note = {{0, noteStart(36, 110)}};
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, note.data(), note.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_sample"] = benchmark::Counter(512.0, perItemBP);
}
BENCHMARK(basslinePerSample)->Arg(0)->Arg(1)->ArgName("clip");

void electricPianoSixteenVoices(benchmark::State& state)
{
    TestPatch patch{16};
    BlockDriver driver(patch, "ElectricPianoModel", 48000.0f, 512);
    xvDSP& node = *driver.dsp();
    using P = ElectricPianoModel::Param;
    node.setParameter(P::polyphony, 1.0f);
    node.setParameter(P::decay, 1.0f); // long notes: the voices stay through the run
    node.setParameter(P::decayKeytrack, 0.0f);
    node.setParameter(P::bellMix, 0.8f);
    node.setParameter(P::bellDecay, 1.0f);
    node.setParameter(P::noiseMix, 0.8f);
    node.setParameter(P::noiseDecay, 1.0f);
    node.setParameter(P::noiseRand, 0.5f);
    node.setParameter(P::pickupType, 0.5f);
    node.setParameter(P::tremoloBypass, 0.0f);
    node.setParameter(P::tremoloDepth, 0.6f);
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({0, noteStart(40 + i * 3, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    int blocks = 0;
    for (auto _ : state)
    {
        std::size_t none = 0, again = 0;
        // Fresh notes now and then, so the bell and the noise are still sounding.
        if (++blocks % 500 == 0)
            driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), again);
        else
            driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voiceSamples = 512.0 * patch.getVoicePool()->getActiveVoiceCount();
    state.counters["time_per_voice_sample"] = benchmark::Counter(voiceSamples, perItemBP);
}
BENCHMARK(electricPianoSixteenVoices);
} // namespace
