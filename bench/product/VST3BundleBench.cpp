// The product through JUCE's VST3 hosting: time from creating an instance to its first rendered
// block with the default content, and time to restore a state.
//
// ColdStartToFirstBlock is what a host opening a project pays: each iteration is a fresh
// process (forked before JUCE starts) that loads the bundle from disk (dynamic linking, static
// initialisation, the engine and its initial preset), prepares it and renders one 512-frame
// block with a note; the CPU time of all its threads over that span is reported as "cpu_ms" and
// its peak resident memory as "peak_MiB". Goals: at most 100 ms to the first block and at most
// 30 MiB for a host with one instance.
// CreateToFirstBlock is the next instance in a process that has the bundle loaded already.
#include "BundleHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** The bundle built here, or the one V3_BENCH_BUNDLE names (to compare with another build). */
juce::String bundlePath()
{
    const char* other = std::getenv("V3_BENCH_BUNDLE");
    return other != nullptr && *other != 0 ? juce::String(other) : juce::String(V3_VST3_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(bundlePath()), 44100.0, 512, error, false);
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
            format.findAllTypesForFile(types, bundlePath());
            return types.isEmpty() ? std::string() : types[0]->createXml()->toString().toStdString();
        },
        ignored);
}

/** CPU time of the whole process (every thread), in seconds. */
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1.0e-9;
}

struct ColdStart
{
    double seconds = -1.0;   ///< creation to the end of the first block; negative when it failed
    double cpuSeconds = 0.0; ///< CPU time of every thread over the same span
    double peakMiB = 0.0;    ///< peak resident memory of the process
};

/** One cold start: creation from the scanned description, prepare and the first block, timed.
    Fails when the plug-in did not load or its first block was silent. */
ColdStart coldStart(const std::string& description)
{
    ColdStart result;
    const std::string out = inChildProcess(
        [&description] {
            juce::PluginDescription type;
            const auto xml = juce::parseXML(juce::String(description));
            if (xml == nullptr || !type.loadFromXml(*xml))
                return std::string();
            const double cpuStart = processCpuSeconds();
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
            const double cpu = processCpuSeconds() - cpuStart;
            return block.getMagnitude(0, 512) > 0.0f ? std::to_string(seconds) + " " + std::to_string(cpu)
                                                     : std::string();
        },
        result.peakMiB);
    if (!out.empty())
        std::sscanf(out.c_str(), "%lf %lf", &result.seconds, &result.cpuSeconds);
    return result;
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
    double cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const ColdStart run = coldStart(description);
        if (run.seconds < 0.0)
        {
            state.SkipWithError("the bundle did not load, or its first block was silent");
            return;
        }
        state.SetIterationTime(run.seconds);
        peakMiB = std::max(peakMiB, run.peakMiB);
        cpuSeconds += run.cpuSeconds;
    }
    state.counters["peak_MiB"] = peakMiB;
    // CPU time counts the work alone, whatever else the machine runs meanwhile.
    state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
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
