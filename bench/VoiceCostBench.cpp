// Cost of a voice of the shipped presets: a chord held through the instrument, the way
// scripts/voice-cost.sh counts it under callgrind, here as time. The arguments are the host block
// (frames) and the number of voices (the chord's notes: the script's keys, chord8.mid's first),
// struck once before the timed renders, which go on holding it.
// The counter "time/voice-sample" (seconds, printed with an SI prefix) is the render time over
// the voices x the frames (the layer's and instrument's own per-block work included, so small
// blocks show the per-call cost); voiceCost/saw_lead runs at 1 to 16 voices, the filter presets at 1, 2, 4, 8
// and 16. voiceCost/saw_lead_sse2_lanes keeps the Perihelon voices to four a batch (the
// SSE2 lanes) to time the two forms side by side; voiceCost/saw_otaf_voices_alone renders each
// filter voice on its own, against the filter voices side by side of voiceCost/saw_otaf (and
// voiceCost/pad_ladder_allpass_voices_alone the ladder and allpass voices of pad-ladder-allpass).
// voiceCostLine plays a monophonic lead line, each note fading out while the next one starts (the
// argument is the host block; "time/sample" the time over the line's frames).
//
// Instruction counts per voice-sample of the same chord (scripts/voice-cost.sh, with the packed
// content; AVX machine), the tree before the held renders and the tree now, measured in one run.
// A layer whose voices are steady between ticks renders its small spans through a held plan, so a
// 16-frame block costs what a 512-frame one does and a 1-frame block at most twice as much:
//
//   preset               512 before/now   16 before/now   1 before/now   16/512   1/512
//   saw-lead             130 / 127        172 / 125       912 / 179      0.98     1.41
//   pluck-envelope       140 / 138        183 / 143       947 / 180      1.04     1.30
//   saw-otaf             252 / 245        303 / 263       1204 / 377     1.07     1.54
//   saw-sh101f           246 / 243        296 / 262       1174 / 407     1.08     1.67
//   saw-xpander-morph    372 / 370        427 / 391       1373 / 508     1.06     1.37
//   detuned-pad          86 / 73          127 / 61        871 / 135      0.84     1.85
//   lfo-swept-pad        91 / 77          132 / 66        878 / 146      0.86     1.90
//   pad-ladder-allpass   247 / 235        314 / 255       1482 / 467     1.09     1.99
//   string-split         495 / 496        546 / 512       1359 / 786     1.03     1.58
//   wavetable-formant    307 / 76         333 / 88        743 / 233      1.16     3.07
//
// (wavetable-formant's "before" figures held about 215 of one octave of tables built when the
// chord started; a wavetable now builds all its tables when it loads, outside the count.)
//
// Then the Perihelon ladder filter (filter 2) of voices side by side ran in vector lanes, and MIDI
// players stopped keeping a layer off its held path; before and after, measured in one run:
//
//   preset               512 before/now   16 before/now   1 before/now   16/512   1/512
//   saw-lead             134 / 134        137 / 137       191 / 193      1.02     1.44
//   poly-pressure-level  515 / 162        518 / 165       571 / 222      1.02     1.37
//   string-split         506 / 224        524 / 237       804 / 445      1.06     1.99
//
// (string-split's chord falls 7 / 1 on its two strings' layers: the lone voice renders alone, in
// the scalar form, at about 550 a sample, which adds about 70 to the figure.)
//
// Then the wavetable voices' held spans rendered from a state prepared once per hold, all the
// voices of a plan in one kernel call, and a one-frame held span of stereo outputs mixed in one
// loop; before and after, measured in one run:
//
//   preset               512 before/now   16 before/now   1 before/now   16/512   1/512
//   wavetable-formant    92 / 93          106 / 102       253 / 173      1.10     1.86

#include "engine/modules/IModuleHost.h"
#include "engine/oscillators/PerihelonRenderKernels.h"
#include "kernel/JsonObject.h"
#include "tools/zntrender/InstrumentRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#ifndef V3_SOURCE_DIR
#define V3_SOURCE_DIR "."
#endif

namespace
{
constexpr double kHeldSeconds = 0.5;
/** Long enough for the voices' level glides (20 ms) to settle before the timing starts. */
constexpr double kStrikeSeconds = 0.1;
/** The chord's keys, in the order voices are added (scripts/voice-cost.sh plays the same). */
constexpr std::uint8_t kChordKeys[] = {48, 52, 55, 59, 60, 64, 67, 71, 72, 76, 79, 83, 84, 88, 91, 95};

/** Loads a shipped preset into the renderer; false, with the run skipped, when it cannot. */
bool loadShippedPreset(ZntRender::InstrumentRenderer& renderer, const char* preset, benchmark::State& state)
{
    std::ifstream file(std::filesystem::path(V3_SOURCE_DIR) / "content" / "presets" / (std::string(preset) + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    picojson::value document;
    std::string error;
    if (!(error = Tolvane::JsonText::parse(text.str(), document)).empty() || !renderer.loadState(document, error))
    {
        state.SkipWithError(("cannot load " + std::string(preset) + ": " + error).c_str());
        return false;
    }
    return true;
}

/** The chord struck at 0, to render once before the timed spans. */
ZntTools::MidiFileContent struckChord(int voices)
{
    ZntTools::MidiFileContent midi;
    for (int k = 0; k < voices; ++k)
    {
        ZntTools::TimedMidiMessage on;
        on.seconds = 0.0;
        on.bytes[0] = 0x90;
        on.bytes[1] = kChordKeys[k];
        on.bytes[2] = 100;
        on.size = 3;
        midi.messages.push_back(on);
    }
    midi.lengthSeconds = kStrikeSeconds;
    return midi;
}

/** wideBatches false keeps the Perihelon voices to four a batch (the SSE2 lanes) where the CPU
    runs AVX, to compare with the eight-lane AVX form. */
void voiceCost(benchmark::State& state, const char* preset, bool wideBatches = true, bool laneEffects = true)
{
    Znt::Osc::Perihelon::setWideBatchesAllowed(wideBatches);
    Znt::ILayerHost::setLaneRendersAllowed(laneEffects);
    const int block = static_cast<int>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    if (voices < 1 || voices > static_cast<int>(std::size(kChordKeys)))
    {
        state.SkipWithError("the voice count is 1..16");
        return;
    }
    ZntRender::InstrumentRenderer renderer(44100.0f, block);
    if (!loadShippedPreset(renderer, preset, state))
        return;
    // Each timed render goes on with the chord struck once before: the same voices held, none
    // added (a chord struck in every render would pile up voices and steal).
    float sink = 0.0f;
    const auto keep = [&](const float* left, const float*, int) {
        sink += left[0];
        return true;
    };
    renderer.render(struckChord(voices), 0.0, keep);
    ZntTools::MidiFileContent held;
    held.lengthSeconds = kHeldSeconds;
    const auto frames = static_cast<double>(renderer.framesFor(held, 0.0));
    for (auto _ : state)
    {
        renderer.render(held, 0.0, keep);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["time/voice-sample"] = benchmark::Counter(voices * frames, benchmark::Counter::kIsIterationInvariantRate
                                                                                 | benchmark::Counter::kInvert);
    Znt::Osc::Perihelon::setWideBatchesAllowed(true);
    Znt::ILayerHost::setLaneRendersAllowed(true);
}

/** A lead line: 32 notes a quarter of a second apart, each let go 12.5 ms before the next one
    starts, so it fades out (for 250 ms) while the next one plays; the keys climb the C major
    scale from 60 to 72, come back and step down to 55, twice. */
ZntTools::MidiFileContent leadLine()
{
    constexpr std::uint8_t keys[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 55};
    constexpr double beat = 0.25;
    constexpr double held = 0.2375;
    ZntTools::MidiFileContent midi;
    for (int n = 0; n < 32; ++n)
    {
        const std::uint8_t key = keys[n % 16];
        for (const bool on : {true, false})
        {
            ZntTools::TimedMidiMessage message;
            message.seconds = n * beat + (on ? 0.0 : held);
            message.bytes[0] = on ? 0x90 : 0x80;
            message.bytes[1] = key;
            message.bytes[2] = on ? 100 : 0;
            message.size = 3;
            midi.messages.push_back(message);
        }
    }
    midi.lengthSeconds = 32 * beat;
    return midi;
}

/** The lead line's cost: every timed render plays the whole line (the last note of the render
    before still fading as the first one starts); "time/sample" is the render time over the
    line's frames. */
void voiceCostLine(benchmark::State& state, const char* preset)
{
    const int block = static_cast<int>(state.range(0));
    ZntRender::InstrumentRenderer renderer(44100.0f, block);
    if (!loadShippedPreset(renderer, preset, state))
        return;
    float sink = 0.0f;
    const auto keep = [&](const float* left, const float*, int) {
        sink += left[0];
        return true;
    };
    const ZntTools::MidiFileContent line = leadLine();
    const auto frames = static_cast<double>(renderer.framesFor(line, 0.0));
    for (auto _ : state)
    {
        renderer.render(line, 0.0, keep);
        benchmark::DoNotOptimize(sink);
    }
    state.counters["time/sample"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE(voiceCost, saw_lead, "saw-lead")
    ->Args({512, 1})->Args({512, 2})->Args({512, 3})->Args({512, 4})->Args({512, 6})->Args({512, 8})->Args({512, 9})
    ->Args({512, 12})->Args({512, 16})->Args({16, 8})->Args({1, 8})
    ->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_lead_sse2_lanes, "saw-lead", false)->Args({512, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, two_saw_lowpass, "two-saw-lowpass")->Args({512, 8})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_lead_sse2_lanes_small, "saw-lead", false)->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_otaf, "saw-otaf")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_otaf_voices_alone, "saw-otaf", true, false)->Args({512, 8})->Args({16, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_sh101f, "saw-sh101f")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, saw_xpander_morph, "saw-xpander-morph")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, pad_ladder_allpass, "pad-ladder-allpass")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, pad_ladder_allpass_voices_alone, "pad-ladder-allpass", true, false)->Args({512, 8})->Args({16, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, detuned_pad, "detuned-pad")->Args({512, 8})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, poly_pressure_level, "poly-pressure-level")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCost, string_split, "string-split")->Args({512, 1})->Args({512, 2})->Args({512, 4})->Args({512, 8})->Args({512, 16})->Args({16, 8})->Args({1, 8})->ArgNames({"block", "voices"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCostLine, saw_lead, "saw-lead")->Arg(512)->ArgName("block")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(voiceCostLine, saw_otaf, "saw-otaf")->Arg(512)->ArgName("block")->Unit(benchmark::kMillisecond);
