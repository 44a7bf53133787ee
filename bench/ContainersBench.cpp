// Containers: a chain voice in each routing mode, the bus send's multiply-add and a macro
// voice's note-on with its sub-voices.

#include "engine/modules/BusSendEffect.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ParallelChainVoice.h"
#include "engine/modules/ParallelEffectChain.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/ModulationLink.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VoiceManager.h"

#include "bench/BenchModuleHost.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace ContainersBench
{

namespace
{
using Znt::ParallelEffectChain;

constexpr int kFrames = 512;

/** A branch that costs little of its own: a gain. */
class GainFx : public Znt::ZntEffect
{
public:
    static inline const Znt::ZntPluginInfo info{"benchGain", "Bench Gain", "Bench", 0x0018, 0, 0.1f};

    class Voice : public ZntVoice
    {
    public:
        explicit Voice(GainFx* owner) : ZntVoice(owner) {}
        int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** in, float** out, int offset, int count) noexcept override
        {
            for (int c = 0; c < 2; ++c)
                for (int i = offset; i < offset + count; ++i)
                    out[c][i] = in[c][i] * 0.5f;
            return true;
        }
    };

    using ZntEffect::ZntEffect;
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
    }
};

/** A host whose project block size is 512. */
struct BenchHost : V3Bench::BenchModuleHost
{
    BenchHost() { settings.blockSize = kFrames; }
};

void registerTypes()
{
    Znt::registerModuleType<Znt::ZntEffect, GainFx>(GainFx::info);
}

using Destroy = V3Bench::DestroyModule;

/** A started chain without an instrument, at level, with branches gain effects, in mode. */
std::unique_ptr<ParallelEffectChain, Destroy> makeChain(BenchHost& host, std::uint8_t level, int branches, float mode)
{
    registerTypes();
    std::unique_ptr<ParallelEffectChain, Destroy> chain(new ParallelEffectChain(&host, "bench"));
    chain->setInstrument(&host);
    chain->start();
    chain->setProcessingLevel(level);
    for (int i = 0; i < branches; ++i)
        chain->addEffect("benchGain", "b" + std::to_string(i));
    chain->setParameterValue(ParallelEffectChain::kMode, mode);
    chain->rebuildVoices(false, true);
    chain->beginBlock();
    return chain;
}

/** Renders kFrames in spans of the chain's block size. */
void renderFrames(ParallelEffectChain& chain, std::vector<float>& left, std::vector<float>& right)
{
    const int span = chain.getBlockSize();
    for (int done = 0; done < kFrames; done += span)
    {
        float* io[2] = {left.data() + done, right.data() + done};
        chain.beginBlock();
        chain.render(io, io, 0, std::min(span, kFrames - done));
    }
}

void runChain(benchmark::State& state, float mode, int branches)
{
    BenchHost host;
    auto chain = makeChain(host, 1, branches, mode);
    std::vector<float> left(kFrames, 0.25f), right(kFrames, 0.25f);
    for (auto _ : state)
    {
        renderFrames(*chain, left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChainParallel(benchmark::State& state)
{
    runChain(state, 0.0f, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ChainParallel)->Arg(2)->Arg(4);

void BM_ChainSerial(benchmark::State& state)
{
    runChain(state, 1.0f, 4);
}
BENCHMARK(BM_ChainSerial);

/** One sample at a time through both branches. */
void BM_ChainFeedback(benchmark::State& state)
{
    runChain(state, state.range(0) == 1 ? 1.0f / 3.0f : 2.0f / 3.0f, 2);
}
BENCHMARK(BM_ChainFeedback)->Arg(1)->Arg(2);

/** The settled send: a multiply-add of a span into the bus buffer. */
void BM_SendMultiplyAdd(benchmark::State& state)
{
    BenchHost host;
    std::unique_ptr<Znt::EffectsBus, Destroy> bus(new Znt::EffectsBus(&host, "Bus1"));
    bus->start();
    std::unique_ptr<Znt::BusSendEffect, Destroy> send(new Znt::BusSendEffect(&host, "send"));
    send->start();
    send->setBusByUid("Bus1");
    send->setProcessingLevel(1);
    send->rebuildVoices(false, true);
    send->setParameterValue(Znt::BusSendEffect::kAmount, 1.0f);
    send->beginBlock();
    if (send->getBus() == nullptr)
    {
        state.SkipWithError("send without bus");
        return;
    }
    const int span = bus->getBusLength();
    std::vector<float> left(static_cast<std::size_t>(span), 0.25f), right(left);
    float* io[2] = {left.data(), right.data()};
    send->render(io, io, 0, span); // settles
    for (auto _ : state)
    {
        send->render(io, io, 0, span);
        benchmark::DoNotOptimize(bus->getBusChannel(0));
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * span,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendMultiplyAdd);

/** A per-note chain of four branches: note-on (four sub-voices started) and release. */
void BM_ChainNoteOn(benchmark::State& state)
{
    BenchHost host;
    auto chain = makeChain(host, 0, 4, 0.0f);
    for (auto _ : state)
    {
        chain->forwardNoteOn(0, 60, 100);
        chain->killAllVoices(false);
    }
    state.counters["ns/note"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainNoteOn);
} // namespace
} // namespace ContainersBench
