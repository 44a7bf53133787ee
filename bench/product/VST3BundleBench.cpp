// The product through JUCE's VST3 hosting: time from creating an instance to its first rendered
// block with the default content, and time to restore a state. Goal: both under 100 ms on a
// developer machine (with the stand-in engine until the engine object is linked in).
#include "BundleHost.h"

#include <benchmark/benchmark.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error);
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
        plugin->prepareToPlay(44100.0, 512);
    }
    return plugin;
}

void CreateToFirstBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    for (auto _ : state)
    {
        auto plugin = load();
        if (plugin == nullptr)
        {
            state.SkipWithError("the bundle did not load");
            return;
        }
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        juce::MidiBuffer copy(midi);
        plugin->processBlock(block, copy);
        benchmark::DoNotOptimize(block.getSample(0, 511));
    }
}
BENCHMARK(CreateToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(20);

void RestoreState(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    auto plugin = load();
    if (plugin == nullptr)
    {
        state.SkipWithError("the bundle did not load");
        return;
    }
    plugin->getParameters()[0]->setValueNotifyingHost(0.8f);
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    for (auto _ : state)
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
}
BENCHMARK(RestoreState)->Unit(benchmark::kMillisecond);
} // namespace
