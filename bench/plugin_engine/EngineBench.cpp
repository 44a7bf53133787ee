// The engine object on the packed default content: processReplacing of 64-sample blocks with 0
// and with 256 MIDI events, and the host's getParameter, with allocations on the calling thread
// counted (a block that allocates fails the benchmark); and the editor's opening and closing
// (the front end's skin merge, ui scripts and main()), a regression figure per opening.
#include "plugin/engine/EngineVstWrapper.h"

#include <benchmark/benchmark.h>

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

    void block(int n, int round)
    {
        for (int i = 0; i < n; ++i)
        {
            VstMidiEvent& e = store[static_cast<std::size_t>(i)];
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = i % blockSize;
            const bool on = (i + round) % 2 == 0;
            e.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
            e.midiData[1] = static_cast<char>(48 + i % 24);
            e.midiData[2] = static_cast<char>(on ? 100 : 0);
            events->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        events->numEvents = n;
        if (n > 0)
            engine->processEvents(events.get());
        float* outputs[] = {left.data(), right.data()};
        engine->processReplacing(nullptr, outputs, blockSize);
    }
};

void BM_EngineProcessReplacing(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Engine e;
    for (int i = 0; i < 100; ++i)
        e.block(8, i); // warm-up to the steady state
    long allocations = 0;
    int round = 0;
    for (auto _ : state)
    {
        const long before = allocationsOnThisThread;
        e.block(n, ++round);
        allocations += allocationsOnThisThread - before;
        benchmark::DoNotOptimize(e.left.data());
    }
    if (allocations != 0)
        state.SkipWithError("processReplacing allocated");
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineProcessReplacing)->Arg(0)->Arg(256);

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
} // namespace
