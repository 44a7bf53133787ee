// Cost of a voice of the shipped presets: an eight-note chord held through the instrument, the
// way scripts/voice-cost.sh counts it under callgrind, here as time. The counter
// "time/voice-sample" (seconds, printed with an SI prefix) is the render time over 8 voices x the
// frames (the layer's and instrument's own per-block work included, so small blocks show the
// per-call cost). Instruction counts per voice-sample of the
// same chord, measured by scripts/voice-cost.sh in one run, before -> after the voices rendered
// side by side and the per-call work was hoisted:
//
//   preset               512-frame blocks   16-frame blocks   1-frame blocks
//   saw-lead             531 -> 254         697 -> 341        3585 -> 1895
//   two-saw-lowpass      531 -> 254
//   saw-otaf             849 -> 572 (588 -> 392 after its filter's lanes side by side and AVX loop)
//   saw-sh101f           775 -> 497
//   saw-xpander-morph    889 -> 612 (628 -> 512 after its filter's AVX loop and zero weights skipped)
//   pad-ladder-allpass   692 -> 689 (no Perihelon oscillator)
//
// Then eight Perihelon voices a batch in AVX lanes where the CPU runs AVX, and fewer per-call
// steps, in one run against the tree before them: saw-lead and two-saw-lowpass 270 -> 150
// (512-frame blocks), 358 -> 213 (16) and 1936 -> 1361 (1). voiceCost/saw_lead_sse2_lanes keeps
// the voices to four a batch (the SSE2 lanes) to time the two forms side by side.
//
// And the instrument's own per-call work trimmed (oscillator output gains kept with the values
// they come from, modulated values read inline, the level mix and span loops four frames at a
// time), measured the same way in one run against the tree before:
//
//   preset               512-frame blocks   16-frame blocks   1-frame blocks
//   saw-lead             150 -> 136         213 -> 195        1361 -> 1235
//   pad-ladder-allpass   473 -> 457         552 -> 521        1993 -> 1660
//
// Then a Perihelon batch keeping its voices' state in lanes from call to call (and their block
// values, taken again only when one changed), measured the same way in one run against the tree
// before:
//
//   preset               512-frame blocks   16-frame blocks   1-frame blocks
//   saw-lead             136 -> 130         195 -> 174        1235 -> 967
//
// Then the layer voice's own call thinned (sub-voices mixed in the same call, oscillator voices
// known by a stored flag, sample-rate and scratch reads inline, a one-frame mix without loops):
//
//   preset               512-frame blocks   16-frame blocks   1-frame blocks
//   saw-lead             136 -> 136         195 -> 192        1235 -> 1180
//   pad-ladder-allpass   458 -> 457         521 -> 517        1660 -> 1589
// (measured against the tree before the batch state in lanes; with it merged: saw-lead 130, 172, 912;
// pad-ladder-allpass 247, 313, 1482 with the Moog filter's AVX loop too)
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
