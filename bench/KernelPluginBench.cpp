// The plug-in object's audio path: a whole block with events, the decimator chain, the
// upsampler and the block splitting of an internal plug-in.

#include "kernel/Decimator.h"
#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "kernel/SlicedMidiEventsSource.h"
#include "kernel/Upsampler.h"
#include "kernel/VstPlugin.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace
{
constexpr int kFrames = 512;
constexpr int kEvents = 256;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    static VstTimeInfo time = [] {
        VstTimeInfo t;
        t.tempo = 120.0;
        t.flags = kVstTempoValid | kVstTransportPlaying;
        return t;
    }();
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(&time);
    if (opcode == audioMasterCanDo)
        return 1;
    return 0;
}

/** A plug-in that writes a constant and counts what it receives: the cost measured is the
    plug-in object's and the splitter's, not a synth's. */
class FlatPlugin final : public Tolvane::InternalPlugin
{
public:
    FlatPlugin() : InternalPlugin(nullptr, nullptr, "flat") {}
    std::string getTypeId() override { return "flat"; }
    int getNumInputChannels() override { return 2; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "Flat"; }
    int getNumParameters() override { return 0; }
    std::string getParameterName(int) override { return {}; }
    void parameterChanged(int, float) noexcept override {}
    void render(float**, float** outputs, int start, int count) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            for (int k = start; k < start + count; ++k)
                outputs[c][k] = 0.125f;
        ++spans;
    }
    void renderAdding(float**, float**, int, int) noexcept override {}
    void processMidiMessage(const std::uint8_t* bytes) noexcept override { messages += bytes[0] != 0 ? 1 : 0; }

    long long spans = 0, messages = 0;
};

/** A host block of kEvents note events spread over the block. */
struct EventBlock
{
    EventBlock() : block(allocateVstEvents(kEvents)), events(kEvents)
    {
        for (int i = 0; i < kEvents; ++i)
        {
            auto& e = events[static_cast<std::size_t>(i)];
            e.deltaFrames = i * kFrames / kEvents;
            e.midiData[0] = static_cast<char>(i % 2 == 0 ? 0x90 : 0x80);
            e.midiData[1] = 60;
            e.midiData[2] = 100;
            block->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        block->numEvents = kEvents;
    }
    VstEventsPtr block;
    std::vector<VstMidiEvent> events;
};

class BenchVst final : public Tolvane::VstPlugin
{
public:
    BenchVst(Tolvane::PluginDescription* d, Tolvane::ParametersDescription* p, Tolvane::InternalPlugin* plugin)
        : VstPlugin(&benchHost, new Tolvane::LocalEvents(this), d, p, plugin)
    {
    }
};

/** processReplacing of 512 frames with 256 host events; argument: oversampling stages. */
void BM_ProcessReplacing(benchmark::State& state)
{
    const auto stages = static_cast<int>(state.range(0));
    const auto folder = std::filesystem::temp_directory_path() / ("v3-plugin-bench-" + std::to_string(::getpid()));
    Tolvane::JsonPluginDescription description(R"({"name":"Bench","numInputs":2,"numDecimators":)"
                                               + std::to_string(stages) + "}");
    description.setDataFolder(folder.string());
    Tolvane::JsonParametersDescription parameters("[]");
    FlatPlugin plugin;
    {
        BenchVst fx(&description, &parameters, &plugin);
        fx.setBlockSize(kFrames);
        EventBlock events;
        std::vector<float> in(kFrames * 2, 0.5f), out(kFrames * 2, 0.0f);
        float* inputs[] = {in.data(), in.data() + kFrames};
        float* outputs[] = {out.data(), out.data() + kFrames};
        for (auto _ : state)
        {
            fx.processEvents(events.block.get());
            fx.processReplacing(inputs, outputs, kFrames);
            benchmark::DoNotOptimize(out.data());
        }
        state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["ns/block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ProcessReplacing)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

/** A chain of n decimation stages producing 512 output samples per block. */
void BM_DecimatorChain(benchmark::State& state)
{
    const auto stages = static_cast<int>(state.range(0));
    std::vector<Tolvane::Decimator> chain(static_cast<std::size_t>(stages));
    std::vector<float> buffer(static_cast<std::size_t>(kFrames << stages));
    std::vector<float> out(kFrames);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<float>(i % 17) * 0.05f - 0.4f;
    for (auto _ : state)
    {
        for (int s = stages - 1; s >= 0; --s)
            chain[static_cast<std::size_t>(s)].process(buffer.data(), s == 0 ? out.data() : buffer.data(), kFrames << s);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/output sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns/output sample/stage"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * stages,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecimatorChain)->DenseRange(1, 4);

/** Linear upsampling of 512 input samples; argument: stages. */
void BM_Upsampler(benchmark::State& state)
{
    const auto stages = static_cast<int>(state.range(0));
    Tolvane::Upsampler up;
    up.setStages(stages);
    std::vector<float> in(kFrames, 0.25f), out(static_cast<std::size_t>(kFrames << stages));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i % 13) * 0.1f;
    for (auto _ : state)
    {
        up.process(in.data(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/output sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kFrames << stages),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Upsampler)->Arg(1)->Arg(4);

/** The internal plug-in's block splitting of 512 frames at 256 events, through the sliced
    source the plug-in object uses. */
void BM_BlockSplitting(benchmark::State& state)
{
    FlatPlugin plugin;
    EventBlock events;
    Tolvane::MidiEventsSource source;
    source.setEvents(events.block.get());
    Tolvane::SlicedMidiEventsSource sliced;
    std::vector<float> out(kFrames * 2);
    float* outputs[] = {out.data(), out.data() + kFrames};
    for (auto _ : state)
    {
        sliced.beginBlock(source);
        sliced.setSlice(0, kFrames, 1);
        plugin.processEventsAndRender(&sliced, nullptr, outputs, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/event"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEvents,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockSplitting);
} // namespace
