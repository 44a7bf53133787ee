#include "engine/modules/ZntPlugin.h"
#include "engine/modules/ZntPluginRack.h"
#include "kernel/VoiceManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{
const Znt::ZntPluginInfo benchInfo{"bench", "Bench", "", 0x0018, 0, 0.1f};

class BenchModule : public Znt::ZntPlugin
{
public:
    struct Voice : ZntVoice
    {
        explicit Voice(BenchModule* m) : ZntVoice(m) {}
        int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float**, float**, int, int) noexcept override { return true; }
    };
    BenchModule(const std::string& uid) : ZntPlugin(nullptr, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return benchInfo; }
    int getNumInputChannels() override { return 2; }
    int getNumOutputChannels() override { return 2; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 1);
    }
};

class BenchRack : public Znt::ZntPluginRack<BenchModule>
{
public:
    BenchRack() : ZntPluginRack(nullptr, nullptr) {}
    ~BenchRack() override { clearPlugins(); }
    BenchModule* createPlugin(const std::string&, const std::string& uid) override { return new BenchModule(uid); }
};

void fill(BenchRack& rack, int count)
{
    for (int i = 0; i < count; ++i)
        rack.addPlugin(new BenchModule("m" + std::to_string(i)));
}
} // namespace

// One reader's enter and exit of a rack (two locked additions), without walking it.
static void BM_RackReaderEnterExit(benchmark::State& state)
{
    BenchRack rack;
    fill(rack, 8);
    for (auto _ : state)
    {
        auto list = rack.read();
        benchmark::DoNotOptimize(list.get());
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RackReaderEnterExit);

// One audio-thread traversal of an 8-module rack reading one parameter of each module.
static void BM_RackTraversal8Modules(benchmark::State& state)
{
    BenchRack rack;
    fill(rack, 8);
    for (auto _ : state)
    {
        float sum = 0.0f;
        rack.forEach([&](BenchModule* m) { sum += m->getParameterValue(0); });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_module"] = benchmark::Counter(static_cast<double>(state.iterations()) * 8,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RackTraversal8Modules);

// Main-thread edits (append, then detach) while a reader thread walks the rack without pause:
// the cost of one edit includes the writer's spin until no reader is inside a list. The reader
// re-enters at once after each walk, a worst case (the audio thread walks a rack once per
// block); max_edit_us reports the longest single edit, the bound a writer spun for.
static void BM_RackWriterVersusReader(benchmark::State& state)
{
    BenchRack rack;
    fill(rack, static_cast<int>(state.range(0)));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        float sum = 0.0f;
        while (!stop.load(std::memory_order_relaxed))
            rack.forEach([&](BenchModule* m) { sum += m->getParameterValue(0); });
        benchmark::DoNotOptimize(sum);
    });
    BenchModule extra("extra");
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        rack.addPlugin(&extra);
        rack.detachPlugin("extra");
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, us / 2.0);
    }
    stop.store(true);
    reader.join();
    state.counters["ns_per_edit"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["max_edit_us"] = longest;
}
BENCHMARK(BM_RackWriterVersusReader)->Arg(8)->Arg(64)->UseRealTime();
