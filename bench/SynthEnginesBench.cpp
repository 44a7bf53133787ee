// The synth engines on the shared voice pool: cost per voice-sample of the test and FM synths with
// 16 voices, the pool's allocate-and-steal path per call, and the voice-slot base's event split.

#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace SynthEnginesBench
{

namespace
{
using namespace J5Test;

/** n items per iteration, shown as the time per item (e.g. "2.8ns"). */
const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

void engineSixteenVoices(benchmark::State& state, const char* type)
{
    TestPatch patch{16};
    BlockDriver driver(patch, type, 48000.0f, 512);
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({0, noteStart(48 + i * 2, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voiceSamples = 512.0 * patch.getVoicePool()->getActiveVoiceCount();
    state.counters["time_per_voice_sample"] = benchmark::Counter(voiceSamples, perItem);
}
BENCHMARK_CAPTURE(engineSixteenVoices, TestSynth, "TestSynth");
BENCHMARK_CAPTURE(engineSixteenVoices, FMSynth, "FMSynth");

/** A pool user whose voices never render: every allocation on a full pool steals. */
class BenchUser : public Olvex::J5M::J5VoiceUser
{
};

void voicePoolAllocateAndSteal(benchmark::State& state)
{
    TestPatch patch{16};
    BenchUser a, b;
    a.attach(&patch);
    b.attach(&patch);
    for (int i = 0; i < 16; ++i)
        a.allocateVoice(0, nullptr)->stealLevel = static_cast<float>(i);
    bool toB = true;
    for (auto _ : state)
    {
        auto* v = (toB ? b : a).allocateVoice(0, nullptr);
        v->stealLevel = 1.0f;
        toB = !toB;
        benchmark::DoNotOptimize(v);
    }
    state.counters["time_per_call"] = benchmark::Counter(1.0, perItem);
}
BENCHMARK(voicePoolAllocateAndSteal);

class SplitEngine : public Olvex::J5M::VESKVoiceManagedDSP
{
public:
    explicit SplitEngine(TestPatch& patch) : VESKVoiceManagedDSP(&patch, &patch.info) {}
    void renderVoices(float**, float** out, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept override
    {
        for (std::int64_t i = 0; i < frames; ++i)
            out[0][offset + i] += 0.001f;
    }
    int processEvent(const Olvex::J5M::xvEvent*) noexcept override { return 1; }
};

void voiceSlotEventSplit(benchmark::State& state)
{
    TestPatch patch{4};
    SplitEngine engine{patch};
    const int events = static_cast<int>(state.range(0));
    std::vector<float> left(256), right(256);
    float* out[2] = {left.data(), right.data()};
    const Olvex::J5M::xvEvent e = raw(0x40, 1, 1);
    for (auto _ : state)
    {
        for (int i = 0; i < events; ++i)
            engine.queueEvent(i * 256 / events, &e, 8);
        std::uint64_t flags = 0;
        engine.process(out, out, 256, &flags, 0);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_sample"] = benchmark::Counter(256.0, perItem);
}
BENCHMARK(voiceSlotEventSplit)->Arg(10)->Arg(100);
} // namespace
} // namespace SynthEnginesBench
