// The engine object on the packed default content (its initial preset, the saw lead): blocks of
// 64 samples in a steady state, a held chord and note patterns that go on while timed (so the
// voices neither pile up nor die away during the run), with the layers' sounding voices and the
// allocations on the calling thread counted (a block that allocates fails the benchmark); the
// host's getParameter; the editor's opening and closing (the front end's skin merge, ui
// scripts and main()), a regression figure per opening; loading the wavetable preset; and
// preset switches while a chord is held, with the silence they cause.
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "kernel/IVoiceManager.h"
#include "plugin/engine/EngineVstWrapper.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace
{
thread_local long allocationsOnThisThread = 0;
} // namespace

// Counting allocator: every plain and array new of this executable passes here.
void* operator new(std::size_t size)
{
    ++allocationsOnThisThread;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{
constexpr int blockSize = 64;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterGetSampleRate)
        return 48000;
    if (opcode == audioMasterGetBlockSize)
        return blockSize;
    return 0;
}

/** Note events, block after block. A held chord (events 0, noteSamples 0): chordNotes notes
    start in the first block and never end. Per-block toggles (events n): n events per block,
    alternately note-on and note-off over keys 48..71, so every key toggles from one block to the
    next (n = 8: four notes start in each block, each lasting one block). Timed notes
    (noteSamples > 0): a note of noteSamples samples every intervalSamples samples, keys
    cycling over 48..71. */
struct Pattern
{
    int events = 0;
    int noteSamples = 0;
    int intervalSamples = 0;
    int chordNotes = 8;
};

/** The engine on the build's default content, with the initial preset loaded and resumed. */
struct Engine
{
    Znt::V3SPERA* engine = nullptr;
    std::vector<float> left = std::vector<float>(blockSize), right = std::vector<float>(blockSize);
    VstEventsPtr events = allocateVstEvents(256);
    std::vector<VstMidiEvent> store = std::vector<VstMidiEvent>(256);

    Engine()
    {
        const auto user = std::filesystem::temp_directory_path() / "v3-engine-bench";
        std::filesystem::create_directories(user);
        ::setenv("XDG_DATA_HOME", user.c_str(), 1);
        engine = new Znt::V3SPERA(&host, V3_CONTENT_FOLDER);
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        engine->setBlockSize(blockSize);
        engine->resume();
    }
    ~Engine() { engine->dispatcher(effClose, 0, 0, nullptr, 0.0f); }

    /** Renders block b (0, 1, ...) of pattern p. */
    void block(const Pattern& p, long b)
    {
        int n = 0;
        if (p.noteSamples > 0)
        {
            // Note k starts at k x interval and ends noteSamples later; both in time order.
            const long start = b * blockSize;
            const long interval = std::max(p.intervalSamples, 1);
            for (long t = start; t < start + blockSize && n + 2 <= 256; ++t)
            {
                if (t >= p.noteSamples && (t - p.noteSamples) % interval == 0)
                    event(n++, static_cast<int>(t - start), false, 48 + static_cast<int>((t - p.noteSamples) / interval % 24));
                if (t % interval == 0)
                    event(n++, static_cast<int>(t - start), true, 48 + static_cast<int>(t / interval % 24));
            }
        }
        else if (p.events == 0 && b == 0)
            for (; n < p.chordNotes; ++n)
                event(n, 0, true, 48 + 3 * n);
        else
            for (int i = 0; i < p.events; ++i, ++n)
                event(n, i % blockSize, (i + b) % 2 == 0, 48 + i % 24);
        events->numEvents = n;
        if (n > 0)
            engine->processEvents(events.get());
        float* outputs[] = {left.data(), right.data()};
        engine->processReplacing(nullptr, outputs, blockSize);
    }

    /** Voices the layers render now, fading ones included. */
    int layerVoices()
    {
        int count = 0;
        if (Znt::ZntInstrument* instrument = engine->getInstrument())
            instrument->getLayers().forEach([&count](Znt::ZntLayer* layer) {
                if (auto manager = layer->readVoiceManager())
                    count += manager->getNumActiveVoices();
            });
        return count;
    }

    void event(int i, int frame, bool on, int key)
    {
        VstMidiEvent& e = store[static_cast<std::size_t>(i)];
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = frame;
        e.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
        e.midiData[1] = static_cast<char>(key);
        e.midiData[2] = static_cast<char>(on ? 100 : 0);
        events->events[i] = reinterpret_cast<VstEvent*>(&e);
    }
};

/** Blocks of one pattern after a warm-up long enough for every release of the warm-up to end
    (the saw lead fades a released note over 250 ms: 188 blocks), so what is timed is the steady
    state the pattern keeps up, not a decaying transient. voices: the layers' voices per block,
    fading ones included (the cost in voices); peak: the largest output sample while timed. */
void runPattern(benchmark::State& state, const Pattern& pattern)
{
    Engine e;
    long b = 0;
    for (; b < 400; ++b)
        e.block(pattern, b);
    long allocations = 0;
    double voices = 0.0;
    float peak = 0.0f;
    for (auto _ : state)
    {
        const long before = allocationsOnThisThread;
        e.block(pattern, b++);
        allocations += allocationsOnThisThread - before;
        // Counting is a few loads per layer and the peak 64 compares: nothing next to a block.
        voices += e.layerVoices();
        for (std::size_t i = 0; i < blockSize; ++i)
            peak = std::max({peak, std::fabs(e.left[i]), std::fabs(e.right[i])});
    }
    if (allocations != 0)
        state.SkipWithError("processReplacing allocated");
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["voices"] = voices / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["peak"] = peak;
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A held 8-note chord (events 0) and the per-block toggles of 8 and 256 events. */
void BM_EngineProcessReplacing(benchmark::State& state)
{
    runPattern(state, Pattern{static_cast<int>(state.range(0))});
}
BENCHMARK(BM_EngineProcessReplacing)->ArgName("events")->Arg(0)->Arg(8)->Arg(256);

/** A note rate table at 48 kHz: notes of noteSamples every intervalSamples (240 = 5 ms, 192 = 4 ms,
    48 = 1 ms, 16: the per-block toggles' rate). However fast the notes come, a layer renders at
    most twice its polyphony (16 for the saw lead): voices stays near or below 32. */
void BM_EngineNoteRate(benchmark::State& state)
{
    runPattern(state, Pattern{0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
}
BENCHMARK(BM_EngineNoteRate)
    ->ArgNames({"noteSamples", "intervalSamples"})
    ->Args({9600, 24000})
    ->Args({192, 240})
    ->Args({48, 48})
    ->Args({16, 16})
    ->Args({1, 4});

void BM_EngineGetParameter(benchmark::State& state)
{
    Engine e;
    const int count = std::max<int>(1, static_cast<int>(e.engine->parameterValues.size()));
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(e.engine->getParameter(i));
        i = (i + 1) % count;
    }
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineGetParameter);

void BM_EngineEditorOpenClose(benchmark::State& state)
{
    Engine e;
    int parentWindow = 0; // the headless attacher ignores it
    for (auto _ : state)
    {
        if (e.engine->dispatcher(effEditOpen, 0, 0, &parentWindow, 0.0f) == 0)
        {
            state.SkipWithError("the editor did not open");
            break;
        }
        e.engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }
    state.counters["per_opening"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineEditorOpenClose)->Unit(benchmark::kMillisecond);

/** A preset switch while a chord is held, by preset (its place in the main pack's list) and
    with the editor closed or open (its pages rebuilt for the new preset). Timed: the whole load.
    silence_ms: the longest span without sound an audio thread met during a load, rendering a
    chord all the while and striking it again whenever a block came out silent (the load ends
    the notes held across it; a chord struck while it holds the render off sounds once it is
    over).
    The previous preset is loaded back between runs, untimed. */
void BM_EnginePresetSwitch(benchmark::State& state)
{
    Engine e;
    const int index = static_cast<int>(state.range(0));
    const bool editor = state.range(1) != 0;
    int parentWindow = 0;
    if (editor && e.engine->dispatcher(effEditOpen, 0, 0, &parentWindow, 0.0f) == 0)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    const std::string preset = e.engine->evaluate("plugin.getExpansion(0).getPreset(" + std::to_string(index) + ")");
    if (preset.empty() || preset == "undefined")
    {
        state.SkipWithError("no such preset");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> rendering{true};
    std::atomic<bool> measuring{false};
    std::atomic<double> longest{0.0};
    std::thread audio([&] {
        const Pattern chord{0, 0, 0, 4};
        long b = 0;
        bool silent = false;
        bool struck = false;
        Clock::time_point lastSound = Clock::now();
        while (rendering.load())
        {
            // A load ends the held chord: a player who plays on strikes it again, once (block 0
            // strikes it), and a chord struck while the load holds the render off sounds once it
            // is over.
            const bool strike = b == 0 || (silent && !struck);
            e.block(chord, strike ? 0 : b);
            ++b;
            const bool sounding = std::any_of(e.left.begin(), e.left.end(), [](float x) { return std::fabs(x) > 1.0e-4f; });
            silent = !sounding;
            struck = (struck || strike) && !sounding;
            const auto now = Clock::now();
            if (!sounding && measuring.load())
            {
                const double gap = std::chrono::duration<double, std::milli>(now - lastSound).count();
                if (gap > longest.load())
                    longest.store(gap);
            }
            else if (sounding)
                lastSound = now;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the chord sounds
    for (auto _ : state)
    {
        measuring = true;
        e.engine->loadPresetFile(preset, "", false);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the chord struck again sounds
        measuring = false;
        e.engine->loadPresetFile("saw-lead.zntp", "", false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        state.ResumeTiming();
    }
    rendering = false;
    audio.join();
    state.counters["silence_ms"] = longest.load();
    state.SetLabel(preset);
    if (editor)
        e.engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_EnginePresetSwitch)->ArgNames({"preset", "editor"})->ArgsProduct({benchmark::CreateDenseRange(0, 17, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

/** Loading the shipped wavetable preset, its wavetable not cached (the saw lead loaded between
    runs releases it): reading and analysing the 128 frames and building their tables, on the
    calling (main) thread. Goal: at most 100 ms. user_ms is the computing, system_ms what the
    system takes to hand the tables' memory over (it zeroes every page it gives). */
void BM_EngineLoadWavetablePreset(benchmark::State& state)
{
    Engine e;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3; };
    double userMs = 0.0;
    double systemMs = 0.0;
    for (auto _ : state)
    {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        e.engine->loadPresetFile("wavetable-formant.zntp", "", false);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        state.PauseTiming();
        userMs += ms(after.ru_utime) - ms(before.ru_utime);
        systemMs += ms(after.ru_stime) - ms(before.ru_stime);
        if (e.engine->getInstrument() == nullptr || e.engine->getInstrument()->internalPresetPath != "wavetable-formant.zntp")
        {
            state.SkipWithError("the wavetable preset did not load");
            break;
        }
        e.engine->loadPresetFile("saw-lead.zntp", "", false);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["user_ms"] = userMs / runs;
    state.counters["system_ms"] = systemMs / runs;
}
BENCHMARK(BM_EngineLoadWavetablePreset)->Unit(benchmark::kMillisecond)->Iterations(8);
} // namespace
