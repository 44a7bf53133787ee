// The units the template engines share: each modulation unit's tick, the ladder in its eight
// modes and the drum building blocks per sample; the arpeggiator and the 128-step sequencer per
// block; StepSequencerV2 over a 512-frame block with a child.

#include "dsp/synths/J5VeskSynthDemo.h"
#include "dsp/synths/drumsynth/BlepOscillator.h"
#include "dsp/synths/drumsynth/DrumLadderFilter.h"
#include "dsp/synths/drumsynth/DrumShapers.h"
#include "dsp/synths/drumsynth/DrumWaveTable.h"
#include "dsp/synths/midi/Arp.h"
#include "dsp/synths/midi/StepSequencer.h"
#include "dsp/synths/modernanalog/LadderFilter.h"
#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/voices/StepSequencerV2.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace SynthUnitsBench
{

namespace
{
using namespace Olvex::J5M;

const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
constexpr int ticks = 1024;

void syncLfoTick(benchmark::State& state)
{
    SyncLfo::Settings s;
    s.setValue(0, 0.0f);
    s.setValue(1, 0.6f);
    s.setValue(2, 0.0f);
    s.setValue(4, 0.7f);
    SyncLfo::State st;
    st.start(s, false, false, 1500.0f, 120.0, 0.0);
    for (auto _ : state)
        for (int i = 0; i < ticks; ++i)
            benchmark::DoNotOptimize(st.tick(120.0));
    state.counters["time_per_tick"] = benchmark::Counter(ticks, perItem);
}
BENCHMARK(syncLfoTick);

void randomModulatorTick(benchmark::State& state)
{
    RandomModulator::Settings s;
    const float v[7] = {0.0f, 0.0f, 0.9f, 0.5f, 0.5f, 0.5f, 0.3f};
    for (int i = 0; i < 7; ++i)
        s.setValue(i, v[i]);
    RandomModulator::State st;
    st.start(s, false, false, 1500.0f, 120.0, 0.0);
    double pos = 0.0;
    for (auto _ : state)
        for (int i = 0; i < ticks; ++i)
        {
            pos += 0.001;
            benchmark::DoNotOptimize(st.tick(pos, 120.0));
        }
    state.counters["time_per_tick"] = benchmark::Counter(ticks, perItem);
}
BENCHMARK(randomModulatorTick);

void modLfoTick(benchmark::State& state)
{
    ModLfo::Settings s;
    s.setValue(1, 1.0f);
    s.setValue(2, 0.5f);
    s.setValue(6, 0.3f);
    s.setValue(8, 1.0f);
    s.setValue(9, 1.0f); // Inf
    s.setValue(11, 1.0f);
    for (int n = 1; n <= 16; ++n)
    {
        s.setValue(10 + 2 * n, 0.3f);
        s.setValue(11 + 2 * n, static_cast<float>(n) / 28.0f);
    }
    ModLfo::State st;
    st.start(s, false, false, 1500.0f, 120.0, 0.0);
    for (auto _ : state)
        for (int i = 0; i < ticks; ++i)
            benchmark::DoNotOptimize(st.tick(0.0, 120.0));
    state.counters["time_per_tick"] = benchmark::Counter(ticks, perItem);
}
BENCHMARK(modLfoTick);

void ladderFilter(benchmark::State& state)
{
    ModernLadderFilter lf;
    lf.setMode(static_cast<int>(state.range(0)));
    lf.setCoefficients(0.05f, 0.6f);
    std::vector<float> in(512);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.03f * static_cast<float>(i));
    for (auto _ : state)
        for (float x : in)
            benchmark::DoNotOptimize(lf.process(x));
    state.counters["time_per_sample"] = benchmark::Counter(512, perItem);
}
BENCHMARK(ladderFilter)->DenseRange(0, 7);

void triplePhaseOscillator(benchmark::State& state)
{
    TriplePhaseOscillator o;
    o.init(0.0f);
    float side = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 512; ++i)
            benchmark::DoNotOptimize(o.render(0.002f, 0.0031f, 0.5f, 0.0047f, 0.25f, side));
        o.wrap();
    }
    state.counters["time_per_sample"] = benchmark::Counter(512, perItem);
}
BENCHMARK(triplePhaseOscillator);

void blepOscillator(benchmark::State& state)
{
    BlepOscillator o;
    o.init(48000.0f, 0.0f);
    for (auto _ : state)
        for (int i = 0; i < 512; ++i)
            benchmark::DoNotOptimize(o.renderSawBlep(440.0f));
    state.counters["time_per_sample"] = benchmark::Counter(512, perItem);
}
BENCHMARK(blepOscillator);

void drumLadderFilter(benchmark::State& state)
{
    DrumLadderFilter f;
    f.setup(0, false, 48000.0f, 0.4f, 0.5f, 0.5f, 2.0f, 1.0f);
    float p = 0.0f, k = 0.0f;
    for (auto _ : state)
        for (int i = 0; i < 512; ++i)
        {
            if ((i & 7) == 0)
                f.updateCoefficients(p, k);
            float l = std::sin(0.01f * static_cast<float>(i)), r = l;
            f.process(l, r, true);
            benchmark::DoNotOptimize(l);
        }
    state.counters["time_per_sample"] = benchmark::Counter(512, perItem);
}
BENCHMARK(drumLadderFilter);

void softKneeClipper(benchmark::State& state)
{
    SoftKneeClipper c;
    c.init(1.5f, 1.2f, 0.3f);
    for (auto _ : state)
        for (int i = 0; i < 512; ++i)
            benchmark::DoNotOptimize(c.process(1.5f * std::sin(0.01f * static_cast<float>(i))));
    state.counters["time_per_sample"] = benchmark::Counter(512, perItem);
}
BENCHMARK(softKneeClipper);

/** Counts notes; the stream information of a running transport. */
struct NullHandler final : Midi::MidiProcessorHandler
{
    void noteOn(std::int32_t, std::int32_t, std::int32_t) noexcept override { ++events; }
    void noteOff(std::int32_t, std::int32_t) noexcept override { ++events; }
    [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return &info; }
    J5StreamCopy info;
    long events = 0;
};

void arpeggiatorBlock(benchmark::State& state)
{
    NullHandler h;
    Midi::Arp arp(&h);
    arp.on = true;
    arp.mode = 3;
    arp.octaveRange = 3;
    arp.stepFrames = 100; // many events per block
    for (int k = 0; k < 8; ++k)
        arp.keyPressed(48 + 3 * k, 100, 0);
    for (auto _ : state)
        arp.process(512);
    state.counters["time_per_block"] = benchmark::Counter(1, perItem);
    state.counters["events"] = static_cast<double>(h.events);
}
BENCHMARK(arpeggiatorBlock);

void sequencer128Block(benchmark::State& state)
{
    NullHandler h;
    h.info.playing = true;
    h.info.samplesPerBeat = 24000.0;
    Midi::StepSequencer<128, 1> seq(&h);
    seq.useGlobalGate = false;
    seq.stepLength = 300;
    for (int s = 0; s < 128; ++s)
    {
        seq.lanes[0].steps[s].note = s % 7 == 0 ? 128 : 40 + s % 24;
        seq.gate[s] = s % 3 == 0 ? 1.0f : 0.5f;
    }
    seq.running = true;
    seq.resyncPending = true;
    for (auto _ : state)
    {
        seq.tick(512);
        h.info.songPosition += 512.0 / 24000.0;
    }
    state.counters["time_per_block"] = benchmark::Counter(1, perItem);
}
BENCHMARK(sequencer128Block);

void stepSequencerV2Block(benchmark::State& state)
{
    J5Test::TestPatch patch;
    patch.info.setSampleRate(48000.0f);
    patch.info.blockSize = 512;
    patch.info.setTempo(120.0);
    auto* seq = new StepSequencerV2(&patch, &patch.info);
    auto* demo = new J5VeskSynthDemo(&patch, &patch.info);
    patch.addPart(seq);
    patch.addPart(demo);
    J5Test::ObserverLedger ledger;
    demo->setObserver(new J5Test::LedgerObserver(ledger));
    demo->setStreamInfo(&patch.info);
    demo->setParameter(1, 1.0f);
    J5Test::PartRecord seqRec{seq, 1}, demoRec{demo, 2};
    const auto list = J5Test::buildChildList(J5Test::PartTree{&seqRec, {J5Test::PartTree{&demoRec, {}}}});
    J5Test::sendChildList(seq, &list[0]);
    seq->setStreamInfo(&patch.info);
    seq->setParameter(0, 1.0f);
    seq->setParameter(4, 0.0f); // 1/64: an event every 750 frames
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    std::uint64_t flags = 0;
    seq->process(out, out, 512, &flags, 0);
    const xvEvent key = J5Test::noteStart(60, 100);
    seq->processEvent(&key);
    for (auto _ : state)
    {
        demo->releaseFinishedVoices(512);
        seq->process(out, out, 512, &flags, 0);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_block"] = benchmark::Counter(1, perItem);
}
BENCHMARK(stepSequencerV2Block);
} // namespace
} // namespace SynthUnitsBench
