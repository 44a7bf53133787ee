// The bridge's audio road: one block of 64 samples with 256 MIDI events through the VST 2.4
// event list into a silent engine, with allocations on the audio thread counted.
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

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
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
constexpr int blockSize = 64;
constexpr int eventsPerBlock = 256;

// A synth that takes its events and writes silence: what is measured is the bridge.
struct SilentEngine
{
    static VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        if (opcode == effClose)
            delete static_cast<SilentEngine*>(e->object);
        return opcode == effProcessEvents ? 1 : 0;
    }
    static void process(AEffect* e, float**, float** out, VstInt32 frames)
    {
        for (int c = 0; c < e->numOutputs; ++c)
            for (int k = 0; k < frames; ++k)
                out[c][k] = 0.0f;
    }
    SilentEngine()
    {
        effect.dispatcher = &dispatch;
        effect.processReplacing = &process;
        effect.numOutputs = 2;
        effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
        effect.object = this;
    }
    AEffect effect;
};

AEffect* silentEntry(audioMasterCallback)
{
    return &(new SilentEngine)->effect;
}

struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm(120.0);
        p.setIsPlaying(true);
        p.setTimeInSamples(0);
        p.setPpqPosition(0.0);
        return p;
    }
};

void BM_BridgeProcessBlock256Events(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto instance = juce::ZNTVSTPluginFormat::createInstanceFromEntryFunction(&silentEntry, blockSize, {}, "KOVA1", 48000.0);
    if (instance == nullptr)
    {
        state.SkipWithError("no instance");
        return;
    }
    PlayingHead head;
    instance->setPlayHead(&head);
    instance->prepareToPlay(48000.0, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer events, midi;
    for (int i = 0; i < eventsPerBlock; ++i)
        events.addEvent(juce::MidiMessage::noteOn(1, i % 128, 0.5f), i % blockSize);
    midi.ensureSize(8192);

    long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        midi = events; // the host's MIDI for this block (the bridge hands back the engine's)
        state.ResumeTiming();
        const long before = allocationsOnThisThread;
        instance->processBlock(buffer, midi);
        allocations += allocationsOnThisThread - before;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["allocs/block"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["ns/block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.iterations()) * eventsPerBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    instance->releaseResources();
}
BENCHMARK(BM_BridgeProcessBlock256Events);
} // namespace
