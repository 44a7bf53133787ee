// Costs of the kernel's block splitting and voice rendering. "per_*" counters read as time per
// event, sample, voice-sample or voice-block.

#include "kernel/IVoice.h"
#include "kernel/InternalPlugin.h"
#include "kernel/MidiEventsAggregator.h"
#include "kernel/VoiceManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Tolvane;

/** Renders nothing: measures the splitting and MIDI decoding alone. */
class SplitOnlyPlugin : public InternalPlugin
{
public:
    SplitOnlyPlugin() : InternalPlugin(nullptr, nullptr, "bench") {}
    std::string getTypeId() override { return "bench.split"; }
    std::string getDisplayName() override { return "Split"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    int getNumParameters() override { return 0; }
    std::string getParameterName(int) override { return {}; }
    int getBlockSize() override { return 32; }
    void parameterChanged(int, float) noexcept override {}
    void render(float**, float**, int, int count) noexcept override { frames += count; }
    void renderAdding(float**, float**, int, int count) noexcept override { frames += count; }
    void noteOn(std::uint8_t, std::uint8_t key, std::uint8_t) noexcept override { notes += key; }
    long frames = 0;
    long notes = 0;
};

void BM_BlockSplitting256Events(benchmark::State& state)
{
    constexpr int kFrames = 512;
    constexpr int kEvents = 256;
    std::vector<VstMidiEvent> records(kEvents);
    auto block = allocateVstEvents(kEvents);
    for (int i = 0; i < kEvents; ++i)
    {
        makeVstMidiEvent(records[static_cast<std::size_t>(i)], i % 2 ? 0x80 : 0x90, static_cast<std::uint8_t>(40 + i % 40), 100, 0, i * 2);
        block->events[i] = reinterpret_cast<VstEvent*>(&records[static_cast<std::size_t>(i)]);
    }
    block->numEvents = kEvents;
    MidiEventsAggregator source(1);
    source.addSource();
    source.setSource(0, block.get());

    SplitOnlyPlugin plugin;
    plugin.start();
    for (auto _ : state)
    {
        plugin.processEventsAndRender(&source, nullptr, nullptr, kFrames);
        benchmark::DoNotOptimize(plugin.frames);
    }
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEvents,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockSplitting256Events)->Unit(benchmark::kMicrosecond);

/** A stereo sine voice that never ends. */
class BenchVoice : public IVoiceWithFadeout
{
public:
    explicit BenchVoice(IVoiceProvider* owner) : IVoiceWithFadeout(owner) {}
    int getNumOutputChannels() const noexcept override { return 1; }
    void noteOn(std::uint8_t ch, std::uint8_t k, std::uint8_t v) noexcept override
    {
        IVoiceWithFadeout::noteOn(ch, k, v);
        increment = 2.0f * 3.14159265f * 440.0f * std::exp2((k - 69) / 12.0f) / 44100.0f;
    }
    bool render(float**, float** outputs, int offset, int count) noexcept override
    {
        for (int i = offset; i < offset + count; ++i)
        {
            outputs[0][i] += 0.1f * std::sin(phase);
            phase += increment;
            if (phase > 6.2831853f)
                phase -= 6.2831853f;
        }
        return true;
    }

private:
    float phase = 0.0f;
    float increment = 0.0f;
};

void BM_VoiceManagerRenderPerVoice(benchmark::State& state)
{
    constexpr int kFrames = 512;
    const int voices = static_cast<int>(state.range(0));
    VoiceManager<BenchVoice> manager(static_cast<IVoiceProvider*>(nullptr), 2, voices * 2);
    for (int v = 0; v < voices; ++v)
        manager.noteOn(static_cast<std::uint8_t>(40 + v % 60), 100, 0, nullptr);
    std::vector<float> left(kFrames), right(kFrames);
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        manager.renderReplacing(nullptr, out, 0, kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["per_voice_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * voices,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_voice_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * voices,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceManagerRenderPerVoice)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);
} // namespace
