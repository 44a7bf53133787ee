// The voice-managed synth template through its demo engine: cost per voice-sample with 64
// voices and 0, 10 or 100 events per 512-frame block, queue push and pop per event, and the
// release step over 64 sounding voices.

#include "dsp/synths/J5VeskSynthDemo.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace Olvex::J5M;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

/** A demo with 64 held voices (polyphony set past the parameter's 8). */
struct SixtyFourVoices
{
    SixtyFourVoices()
    {
        info.setSampleRate(48000.0f);
        demo.setObserver(new J5Test::LedgerObserver(ledger));
        demo.setStreamInfo(&info);
        demo.polyphony = 64;
        for (int k = 0; k < 64; ++k)
        {
            const xvEvent on = J5Test::noteStart(30 + k, 100);
            demo.processEvent(&on);
        }
        render();
    }
    void render() noexcept
    {
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        demo.releaseFinishedVoices(512);
        demo.process(out, out, 512, &flags, 0);
    }

    xvStreamInfo info;
    J5Test::ObserverLedger ledger;
    J5VeskSynthDemo demo{nullptr, &info};
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
};

void demoSixtyFourVoices(benchmark::State& state)
{
    SixtyFourVoices rig;
    const int events = static_cast<int>(state.range(0));
    float bend = 0.0f;
    for (auto _ : state)
    {
        // Pitch bends split the block into spans without changing the voices.
        for (int e = 0; e < events; ++e)
        {
            xvEvent ev = J5Test::pitchBend(bend);
            ev.frameOffset = e * 512 / events;
            bend = bend > 0.5f ? -0.5f : bend + 0.01f;
            rig.demo.processEvent(&ev);
        }
        rig.render();
        benchmark::DoNotOptimize(rig.left.data());
    }
    state.counters["time_per_voice_sample"] = benchmark::Counter(64.0 * 512.0, perItem);
    state.counters["voices"] = static_cast<double>(rig.demo.activeVoiceCount());
}
BENCHMARK(demoSixtyFourVoices)->Arg(0)->Arg(10)->Arg(100);

void queuePushAndPop(benchmark::State& state)
{
    int seen = 0;
    TimeStampedQueue<J5NoteOn, 128ul> queue([](void* s, const J5NoteOn&) { ++*static_cast<int*>(s); }, &seen);
    J5NoteOn note;
    note.kind = 0x10;
    note.key = 60;
    note.velocity = 100;
    for (auto _ : state)
    {
        for (int i = 0; i < 100; ++i)
            queue.push(i, note);
        while (queue.nextTime() != QueueInterface::noEventTime)
            queue.popAndDispatch();
        benchmark::DoNotOptimize(seen);
    }
    state.counters["time_per_event"] = benchmark::Counter(100.0, perItem);
}
BENCHMARK(queuePushAndPop);

void releaseStepSixtyFourVoices(benchmark::State& state)
{
    SixtyFourVoices rig;
    for (auto _ : state)
        rig.demo.releaseFinishedVoices(512);
    state.counters["time_per_voice"] = benchmark::Counter(64.0, perItem);
    state.counters["voices"] = static_cast<double>(rig.demo.activeVoiceCount());
}
BENCHMARK(releaseStepSixtyFourVoices);
} // namespace
