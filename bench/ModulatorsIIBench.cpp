// The value modulators' audio path: block updates and pressure messages, per voice.
#include "engine/modulators/MidiStringArticulation.h"
#include "engine/modulators/ZntCurveInterpolator.h"
#include "engine/modulators/ZntMacroControl.h"
#include "engine/modulators/ZntPolyPressure.h"
#include "engine/modulators/ZntSmoother.h"
#include "engine/modulators/ZntSnapshotModulator.h"
#include "kernel/IVoiceManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** A module without an instrument, started per voice with count notes. */
template <typename T>
std::unique_ptr<T> perVoiceModule(int count)
{
    auto m = std::make_unique<T>(nullptr, "bench");
    m->start();
    m->setProcessingLevel(0);
    m->rebuildVoices(false, false);
    for (int i = 0; i < count; ++i)
        m->forwardNoteOn(static_cast<std::uint8_t>(i / 128), static_cast<std::uint8_t>(i % 128), 100);
    return m;
}

/** Reports the time per voice (seconds, shown with an SI prefix) as "per_voice". */
void perVoice(benchmark::State& state, int voices)
{
    state.counters["per_voice"] = benchmark::Counter(static_cast<double>(voices),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int activeVoices(Znt::ZntPlugin& m)
{
    auto manager = m.readVoiceManager();
    return manager ? manager->getNumActiveVoices() : 0;
}
} // namespace

// "lInterp" in mode 2 (cubic, extended ends) over 16 levels, its input moving every block.
static void BM_CurveInterpolatorBlock(benchmark::State& state)
{
    auto m = perVoiceModule<Znt::ZntCurveInterpolator>(64);
    picojson::object s;
    s["interpolationMode"] = picojson::value(static_cast<std::int64_t>(2));
    s["npts"] = picojson::value(static_cast<std::int64_t>(16));
    m->getSettings()->setState(picojson::value(s));
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x >= 1.0f ? 0.0f : x + 0.0137f;
        m->setParameterValue(Znt::ZntCurveInterpolator::kInput, x);
        m->beginBlock();
        benchmark::DoNotOptimize(m->getModulatorOutput(0));
    }
    perVoice(state, activeVoices(*m));
}
BENCHMARK(BM_CurveInterpolatorBlock);

// "@SMO" gliding towards a target that moves every 32 blocks.
static void BM_SmootherBlock(benchmark::State& state)
{
    auto m = perVoiceModule<Znt::ZntSmoother>(64);
    int block = 0;
    for (auto _ : state)
    {
        if (++block % 32 == 0)
            m->setParameterValue(Znt::ZntSmoother::kAmount, (block / 32) % 2 == 0 ? 0.1f : 0.9f);
        m->beginBlock();
        benchmark::DoNotOptimize(m->getModulatorOutput(0));
    }
    perVoice(state, activeVoices(*m));
}
BENCHMARK(BM_SmootherBlock);

// One poly-pressure message walking 256 active voices (one matches), then one channel-pressure
// message reaching all of them ("mMono").
static void BM_PressureWalk256Voices(benchmark::State& state)
{
    auto m = perVoiceModule<Znt::ZntPolyPressure>(256);
    picojson::object s;
    s["mMono"] = picojson::value(true);
    m->getSettings()->setState(picojson::value(s));
    std::uint8_t value = 0;
    for (auto _ : state)
    {
        value = static_cast<std::uint8_t>((value + 1) & 0x7f);
        m->polyPressure(1, 60, value);
        m->channelPressure(0, value);
        benchmark::DoNotOptimize(m->getModulatorOutput(0));
    }
    perVoice(state, activeVoices(*m));
}
BENCHMARK(BM_PressureWalk256Voices);

// The string-articulation player's choice for one note-on (four strings), per message.
static void BM_StringArticulationNoteOn(benchmark::State& state)
{
    Znt::MidiStringArticulation player(nullptr, "bench");
    player.start();
    player.rebuildVoices(false, true);
    VstMidiEvent event;
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[2] = 100;
    int key = 28;
    for (auto _ : state)
    {
        key = key >= 66 ? 28 : key + 5;
        event.midiData[1] = static_cast<char>(key);
        benchmark::DoNotOptimize(player.processMidiEvent(event));
    }
    state.counters["per_message"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StringArticulationNoteOn);

// "lSNAP" beginBlock with X moving every block: one morph into the eight input parameters.
static void BM_SnapshotMorphBlock(benchmark::State& state)
{
    Znt::ZntSnapshotModulator m(nullptr, "bench");
    m.start();
    m.setProcessingLevel(1);
    m.rebuildVoices(false, true);
    for (int i = 0; i < Znt::ZntSnapshotModulator::kGridValues; ++i)
        m.setCell(i / 8 % 16, i / 128, i % 8, static_cast<float>(i % 7) / 7.0f);
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x >= 1.0f ? 0.0f : x + 0.013f;
        m.setParameterValue(Znt::ZntSnapshotModulator::kX, x);
        m.beginBlock();
        benchmark::DoNotOptimize(m.getParameterValue(Znt::ZntSnapshotModulator::kFirstInput));
    }
    state.counters["per_block"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotMorphBlock);

// "lMAC" beginBlock with four smoothed controls (20 ms) whose targets move every 16 blocks.
static void BM_MacroSmoothingBlock(benchmark::State& state)
{
    Znt::ZntMacroControl m(nullptr, "bench");
    picojson::object s;
    for (const char* key : {"t1", "t2", "t3", "t4"})
        s[key] = picojson::value(20.0);
    m.getSettings()->setState(picojson::value(s));
    m.start();
    m.setProcessingLevel(1);
    m.rebuildVoices(false, true);
    int block = 0;
    for (auto _ : state)
    {
        if (++block % 16 == 0)
            for (int c = 0; c < 4; ++c)
                m.setParameterValue(Znt::ZntMacroControl::kFirstControl + c, (block / 16 + c) % 2 == 0 ? 0.2f : 0.45f);
        m.beginBlock();
        benchmark::DoNotOptimize(m.getModulatorOutput(0));
    }
    state.counters["per_block"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MacroSmoothingBlock);
