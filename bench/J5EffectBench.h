#pragma once

// Renders any registered library effect by class name at a rate and block size, in the mode the
// plug-in renders in (denormals flushed), and reports time per sample ("per_sample", frames
// per channel). Later effects families build their benchmarks on it.

#include "dsp/effects/EffectRegistry.h"
#include "platform/base/FlushDenormalsScope.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace J5Bench
{
inline void perUnit(benchmark::State& state, const char* name, double unitsPerIteration)
{
    state.counters[name] = benchmark::Counter(unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** A prepared effect with stereo buffers of one block of a test signal. */
struct EffectBenchRig
{
    EffectBenchRig(const char* className, float rate, int block, float amplitude = 0.5f)
        : frames(block), inL(static_cast<std::size_t>(block)), inR(static_cast<std::size_t>(block)), outL(inL.size()), outR(inL.size())
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(120.0);
        effect = Olvex::J5M::createEffect(className, nullptr, nullptr);
        for (int i = 0; i < block; ++i)
            inL[static_cast<std::size_t>(i)] = inR[static_cast<std::size_t>(i)] =
                amplitude * static_cast<float>(std::sin(6.283185307179586 * 997.0 * i / rate));
    }
    void prepare() { effect->setStreamInfo(&info); }
    void block()
    {
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        std::uint64_t flags = 0;
        effect->process(in, out, frames, &flags, 0);
        benchmark::DoNotOptimize(outL.data());
    }

    Olvex::J5M::xvStreamInfo info;
    std::unique_ptr<Olvex::J5M::J5Effect> effect;
    int frames;
    std::vector<float> inL, inR, outL, outR;
};

/** Time per sample of className at rate and block, after setup (rows set before preparation). */
inline void renderEffect(benchmark::State& state, const char* className, float rate, int block, float amplitude = 0.5f,
                         const std::function<void(Olvex::J5M::J5Effect&)>& setup = {})
{
    EffectBenchRig rig(className, rate, block, amplitude);
    if (!rig.effect)
    {
        state.SkipWithError("unknown effect class");
        return;
    }
    if (setup)
        setup(*rig.effect);
    rig.prepare();
    const Olvex::J5M::FlushDenormalsScope flush;
    for (int i = 0; i < 8; ++i)
        rig.block();
    for (auto _ : state)
        rig.block();
    perUnit(state, "per_sample", block);
}
} // namespace J5Bench
