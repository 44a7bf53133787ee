// The product through JUCE's VST3 hosting: time from creating an instance to its first rendered
// block with the default content, and time to restore a state.
//
// ColdStartToFirstBlock is what a host opening a project pays: each iteration is a fresh
// process (forked before JUCE starts) that loads the bundle from disk (dynamic linking, static
// initialisation, the engine and its initial preset), prepares it and renders one 512-frame
// block with a note; its peak resident memory is reported as "peak_MiB". Goals: at most 100 ms
// to the first block and at most 30 MiB for a host with one instance.
// CreateToFirstBlock is the next instance in a process that has the bundle loaded already.
#include "BundleHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error, false);
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
        plugin->prepareToPlay(44100.0, 512);
    }
    return plugin;
}

/** Loads, prepares and renders one block with a note; the block's peak, or -1 without a plug-in. */
float loadAndRenderFirstBlock()
{
    auto plugin = load();
    if (plugin == nullptr)
        return -1.0f;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    plugin->processBlock(block, midi);
    return block.getMagnitude(0, 512);
}

/** Runs body in a child process forked before JUCE starts there; returns what the child wrote
    to its pipe (empty when it failed), and the child's peak resident memory in MiB. */
template <typename Body>
std::string inChildProcess(Body&& body, double& peakMiB)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (child == 0)
    {
        close(fds[0]);
        std::string out;
        {
            const juce::ScopedJuceInitialiser_GUI juceInit;
            out = body();
        }
        const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return out;
}

/** The bundle's plug-in description as XML, scanned in a process of its own (as hosts scan
    ahead of loading), so the process that loads it next finds the module not yet loaded. */
std::string scannedDescription()
{
    double ignored = 0.0;
    return inChildProcess(
        [] {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile(types, V3_VST3_BUNDLE);
            return types.isEmpty() ? std::string() : types[0]->createXml()->toString().toStdString();
        },
        ignored);
}

/** One cold start: creation from the scanned description, prepare and the first block, timed;
    seconds is negative when the plug-in failed to load or its first block was silent. */
double coldStartSeconds(const std::string& description, double& peakMiB)
{
    const std::string out = inChildProcess(
        [&description] {
            juce::PluginDescription type;
            const auto xml = juce::parseXML(juce::String(description));
            if (xml == nullptr || !type.loadFromXml(*xml))
                return std::string();
            const auto start = std::chrono::steady_clock::now();
            juce::VST3PluginFormat format;
            juce::String error;
            auto plugin = format.createInstanceFromDescription(type, 44100.0, 512, error);
            if (plugin == nullptr)
                return std::string();
            plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
            plugin->prepareToPlay(44100.0, 512);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
            juce::AudioBuffer<float> block(2, 512);
            block.clear();
            plugin->processBlock(block, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return block.getMagnitude(0, 512) > 0.0f ? std::to_string(seconds) : std::string();
        },
        peakMiB);
    return out.empty() ? -1.0 : std::stod(out);
}

void ColdStartToFirstBlock(benchmark::State& state)
{
    const std::string description = scannedDescription();
    if (description.empty())
    {
        state.SkipWithError("the bundle could not be scanned");
        return;
    }
    double peakMiB = 0.0;
    for (auto _ : state)
    {
        double peak = 0.0;
        const double seconds = coldStartSeconds(description, peak);
        if (seconds < 0.0)
        {
            state.SkipWithError("the bundle did not load, or its first block was silent");
            return;
        }
        state.SetIterationTime(seconds);
        peakMiB = std::max(peakMiB, peak);
    }
    state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(ColdStartToFirstBlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void CreateToFirstBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    if (loadAndRenderFirstBlock() <= 0.0f) // the bundle stays loaded from here on
    {
        state.SkipWithError("the bundle did not load, or its first block was silent");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(loadAndRenderFirstBlock());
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
