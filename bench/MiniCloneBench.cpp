// MiniClone per voice-sample: unison (three detuned voices on one note) and eight polyphonic
// voices (two engines of "4 Voices"), each through the Modern and the Classic ladder.

#include "dsp/synths/miniclone/MiniClone.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::MiniClone;
using MCP = MiniClone::Param;

/** n items per iteration, shown as the time per item (e.g. "2.8ns"). */
const auto perItemMC = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void setUpClone(xvDSP& node, float polyphony, float ladder)
{
    node.setParameter(MCP::polyphony, polyphony);
    node.setParameter(MCP::filterModel, ladder);
    node.setParameter(MCP::osc2Volume, 0.8f);
    node.setParameter(MCP::osc3Volume, 0.6f);
    node.setParameter(MCP::noiseVolume, 0.2f);
    node.setParameter(MCP::lpfCutoff, 0.6f);
    node.setParameter(MCP::lpfReso, 0.4f);
    node.setParameter(MCP::analogueNess, 0.5f);
    node.setParameter(MCP::unisonDetuneAmount, 0.5f);
    node.setParameter(MCP::env1Sustain, 1.0f);
}

void cloneUnison(benchmark::State& state)
{
    TestPatch patch;
    BlockDriver driver(patch, "MiniClone", 48000.0f, 512);
    setUpClone(*driver.dsp(), 1.0f, static_cast<float>(state.range(0)));
    const std::vector<TimedEvent> note = {{0, noteStart(45, 100)}};
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, note.data(), note.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(512.0 * patch.getVoicePool()->getActiveVoiceCount(), perItemMC);
}
BENCHMARK(cloneUnison)->Arg(0)->Arg(1)->ArgName("classic");

void clonePolyEight(benchmark::State& state)
{
    TestPatch patch;
    BlockDriver first(patch, "MiniClone", 48000.0f, 512);
    BlockDriver second(patch, "MiniClone", 48000.0f, 512);
    const float ladder = static_cast<float>(state.range(0));
    setUpClone(*first.dsp(), 0.8f, ladder);
    setUpClone(*second.dsp(), 0.8f, ladder);
    std::vector<TimedEvent> chordA, chordB;
    for (int i = 0; i < 4; ++i)
    {
        chordA.push_back({0, noteStart(40 + 5 * i, 100)});
        chordB.push_back({0, noteStart(42 + 5 * i, 100)});
    }
    std::vector<float> left(512), right(512);
    std::size_t nextA = 0, nextB = 0;
    first.renderBlock(left.data(), right.data(), 512, chordA.data(), chordA.size(), nextA);
    second.renderBlock(left.data(), right.data(), 512, chordB.data(), chordB.size(), nextB);
    for (auto _ : state)
    {
        std::size_t none = 0;
        first.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        second.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_voice_sample"] =
        benchmark::Counter(512.0 * patch.getVoicePool()->getActiveVoiceCount(), perItemMC);
}
BENCHMARK(clonePolyEight)->Arg(0)->Arg(1)->ArgName("classic");
} // namespace
