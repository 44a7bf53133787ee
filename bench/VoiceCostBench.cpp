// Cost of a voice of the shipped presets: an eight-note chord held through the instrument, the
// way scripts/voice-cost.sh counts it under callgrind, here as time. The counter
// "time/voice-sample" (seconds, printed with an SI prefix) is the render time over 8 voices x the
// frames (the layer's and instrument's own per-block work included, so small blocks show the
// per-call cost). voiceCost/saw_lead_sse2_lanes keeps the Perihelon voices to four a batch (the
// SSE2 lanes) to time the two forms side by side.
//
// Instruction counts per voice-sample of the same chord (scripts/voice-cost.sh; AVX machine),
// the tree as the voice work began, the tree before its last round, and the tree now (the last
// two measured in one run):
//
//   preset               blocks   first   before   now
//   saw-lead             512      531     270      130
//   saw-lead             16       697     358      172
//   saw-lead             1        3585    1936     912
//   two-saw-lowpass      512      531     270      130
//   saw-otaf             512      849     588      252
//   saw-sh101f           512      775     518      246
//   saw-xpander-morph    512      889     628      372
//   pad-ladder-allpass   512      692     709      247
//   pad-ladder-allpass   16               767      314
//   pad-ladder-allpass   1                1794     1482
#include "engine/oscillators/PerihelonRenderKernels.h"
#include "kernel/JsonObject.h"
#include "tools/zntrender/InstrumentRenderer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef V3_SOURCE_DIR
#define V3_SOURCE_DIR "."
#endif

namespace
{
constexpr int kVoices = 8;
constexpr double kHeldSeconds = 0.5;

ZntTools::MidiFileContent heldChord()
{
    ZntTools::MidiFileContent midi;
    for (int k = 0; k < kVoices; ++k)
    {
        ZntTools::TimedMidiMessage on;
        on.seconds = 0.0;
        on.bytes[0] = 0x90;
        on.bytes[1] = static_cast<std::uint8_t>(48 + 3 * k);
        on.bytes[2] = 100;
        on.size = 3;
        midi.messages.push_back(on);
    }
    midi.lengthSeconds = kHeldSeconds;
    return midi;
}

/** wideBatches false keeps the Perihelon voices to four a batch (the SSE2 lanes) where the CPU
    runs AVX, to compare with the eight-lane AVX form. */
void voiceCost(benchmark::State& state, const char* preset, bool wideBatches = true)
{
    Znt::Osc::Perihelon::setWideBatchesAllowed(wideBatches);
    const int block = static_cast<int>(state.range(0));
    ZntRender::InstrumentRenderer renderer(44100.0f, block);
    std::ifstream file(std::filesystem::path(V3_SOURCE_DIR) / "content" / "presets" / (std::string(preset) + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    picojson::value document;
    std::string error;
    if (!(error = Tolvane::JsonText::parse(text.str(), document)).empty() || !renderer.loadState(document, error))
    {
        state.SkipWithError(("cannot load " + std::string(preset) + ": " + error).c_str());
        return;
    }
    const ZntTools::MidiFileContent midi = heldChord();
    const auto frames = static_cast<double>(renderer.framesFor(midi, 0.0));
    float sink = 0.0f;
    for (auto _ : state)
    {
        renderer.render(midi, 0.0, [&](const float* left, const float*, int) {
            sink += left[0];
            return true;
        });
        benchmark::DoNotOptimize(sink);
    }
    state.counters["time/voice-sample"] = benchmark::Counter(kVoices * frames, benchmark::Counter::kIsIterationInvariantRate
                                                                                 | benchmark::Counter::kInvert);
    Znt::Osc::Perihelon::setWideBatchesAllowed(true);
}
} // namespace

BENCHMARK_CAPTURE(voiceCost, saw_lead, "saw-lead")->Arg(512)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_lead_sse2_lanes, "saw-lead", false)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, two_saw_lowpass, "two-saw-lowpass")->Arg(512)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_otaf, "saw-otaf")->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_sh101f, "saw-sh101f")->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_xpander_morph, "saw-xpander-morph")->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, pad_ladder_allpass, "pad-ladder-allpass")->Arg(512)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);
