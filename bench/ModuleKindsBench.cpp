// Costs of the module kinds' shared audio-path work: the dry/wet mixing rule, the modulator's
// per-block step and the oscillator's per-block pitch work.
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/IVoiceManager.h"
#include "kernel/VoiceManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
const Znt::ZntPluginInfo lfoInfo{"benchLfo", "Bench LFO", "Bench", 0x0018, 0, 0.1f};
const Znt::ZntPluginInfo oscInfo{"benchOsc", "Bench Osc", "Bench", 0x0008, 0, 0.1f};

/** A sine LFO: one std::sin per block, as real modulators compute their outputs per block. */
class BenchLfo : public Znt::ZntModulator
{
public:
    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(BenchLfo* owner) : ModulatorVoice(owner) {}
        float getValue(int) override { return value; }
        void notifyHook() override
        {
            phase += 0.01f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            value = 0.5f + 0.5f * std::sin(6.2831855f * phase);
        }
        float phase = 0.0f;
        float value = 0.0f;
    };
    BenchLfo() : ZntModulator(nullptr, "benchLfo") {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return lfoInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 1, 1);
    }
};

/** An oscillator whose render reads the ready ratio and offset: no pitch maths per sample. */
class BenchOsc : public Znt::ZntOsc
{
public:
    class Voice : public OscVoice
    {
    public:
        explicit Voice(BenchOsc* owner) : OscVoice(owner) {}
        void setNote(float note) noexcept override { increment = 0.001f * totalRatio * (1.0f + 0.0001f * (note + glideOffset)); }
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            for (int i = offset; i < offset + count; ++i)
            {
                phase += increment;
                phase -= static_cast<float>(static_cast<int>(phase));
                outputs[0][i] += phase;
            }
            return true;
        }
        float increment = 0.0f;
        float phase = 0.0f;
    };
    BenchOsc() : ZntOsc(nullptr, "benchOsc") {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return oscInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 8);
    }
};
} // namespace

// The dezipper's mixing rule over a span of 128 frames, two channels: settled (the target
// amount) and moving (a one-pole step per frame).
static void BM_DryWetMix(benchmark::State& state)
{
    const bool settled = state.range(0) != 0;
    constexpr int frames = 128;
    std::vector<float> dryL(frames, 0.5f), dryR(frames, -0.5f), outL(frames), outR(frames);
    const float* dry[2] = {dryL.data(), dryR.data()};
    float* out[2] = {outL.data(), outR.data()};
    Znt::ZntEffect::DryWetDezipper z;
    z.setSmoothingTime(20.0f, 44100.0f);
    z.reset(0.5f);
    bool up = false;
    for (auto _ : state)
    {
        if (!settled)
        {
            // A far target every span keeps the smoothing running.
            up = !up;
            z.current = up ? 0.0f : 1.0f;
            z.setTarget(up ? 1.0f : 0.0f);
        }
        z.mix(dry, out, 0, frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DryWetMix)->Arg(1)->Arg(0)->ArgNames({"settled"});

// The same rule with the bypass fader's level² per frame (a fading chain or bus).
static void BM_DryWetMixWithBypassFade(benchmark::State& state)
{
    constexpr int frames = 128;
    std::vector<float> dryL(frames, 0.5f), dryR(frames, -0.5f), outL(frames), outR(frames);
    const float* dry[2] = {dryL.data(), dryR.data()};
    float* out[2] = {outL.data(), outR.data()};
    Znt::ZntEffect::DryWetDezipper z;
    z.reset(1.0f);
    Znt::ZntEffect::BypassFader fader;
    fader.length = 8820;
    for (auto _ : state)
    {
        if (!fader.isFading())
        {
            fader.target = 1.0f - fader.target;
            fader.remaining = fader.length;
            fader.step = (fader.target - fader.current) / static_cast<float>(fader.length);
        }
        z.mix(dry, out, 0, frames, &fader);
        fader.advance(frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DryWetMixWithBypassFade);

// One modulator voice's per-block step (incoming links, freeze test, output computation),
// running and frozen.
static void BM_ModulatorBlockStep(benchmark::State& state)
{
    const bool frozen = state.range(0) != 0;
    BenchLfo lfo;
    lfo.start();
    lfo.setProcessingLevel(1);
    lfo.rebuildVoices(false, true);
    lfo.setParameterValue(Znt::ZntModulator::kFreeze, frozen ? 1.0f : 0.0f);
    lfo.beginBlock();
    auto manager = lfo.readVoiceManager();
    auto* voice = static_cast<BenchLfo::Voice*>(manager->getVoice(0));
    for (auto _ : state)
    {
        voice->applyModulation();
        benchmark::DoNotOptimize(voice->value);
    }
    state.counters["ns/block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModulatorBlockStep)->Arg(0)->Arg(1)->ArgNames({"frozen"});

// An oscillator voice over one block of 128 frames with a glide under way: the per-block step
// (glide, dirty pitch handed to setNote) plus the render, per sample. The pitch maths (the
// tuning scale's ratio) runs on changes only; the sample loop reads the ready values.
static void BM_OscillatorGlideBlock(benchmark::State& state)
{
    constexpr int frames = 128;
    BenchOsc osc;
    osc.start();
    osc.setProcessingLevel(0);
    osc.rebuildVoices(false, false);
    osc.setParameterValue(Znt::ZntOsc::kPortamento, 1.0f);
    osc.beginBlock();
    std::vector<float> left(frames), right(frames);
    float* out[2] = {left.data(), right.data()};
    auto* first = static_cast<BenchOsc::Voice*>(osc.noteOn(std::uint8_t{48}, std::int8_t{100}, std::uint8_t{0}, nullptr));
    benchmark::DoNotOptimize(first);
    auto* voice = static_cast<BenchOsc::Voice*>(osc.noteOn(std::uint8_t{72}, std::int8_t{100}, std::uint8_t{0}, nullptr));
    for (auto _ : state)
    {
        if (voice->glideRemaining == 0)
            voice->startGlide(voice->getKey() == 72 ? 48 : 72, true);
        voice->applyModulation();
        if (voice->pitchDirty)
        {
            voice->pitchDirty = false;
            voice->setNote(voice->keyTrackedNote(voice->getKey()));
        }
        voice->render(nullptr, out, 0, frames);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OscillatorGlideBlock);

// The pitch maths an oscillator voice runs on a change of "Pitch" or "Tune" (once per event).
static void BM_OscillatorComputePitch(benchmark::State& state)
{
    BenchOsc osc;
    osc.start();
    osc.setProcessingLevel(0);
    osc.rebuildVoices(false, false);
    auto* voice = static_cast<BenchOsc::Voice*>(osc.noteOn(std::uint8_t{60}, std::int8_t{100}, std::uint8_t{0}, nullptr));
    for (auto _ : state)
    {
        voice->computePitch();
        benchmark::DoNotOptimize(voice->totalRatio);
    }
    state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OscillatorComputePitch);
