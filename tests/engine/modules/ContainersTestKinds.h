#pragma once

// Test modules for the containers' tests: effects with a known transfer, an oscillator that
// counts what reaches it, a bare macro-voice container, and a fixture that builds chains and
// buses on the instrument stand-in.

#include "engine/modules/BusSendEffect.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/MacroVoice.h"
#include "engine/modules/ParallelChainVoice.h"
#include "engine/modules/ParallelEffectChain.h"
#include "kernel/IVoiceManager.h"
#include "kernel/VoiceManager.h"
#include "tests/support/engine/KindsFixture.h"
#include "tests/support/engine/StandInModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace V3Test::Containers
{
/** An effect with a known transfer: out = delayed(in) × gain + bias, where gain = 2 × "Gain"
    (5), bias = 2 × "Bias" (6) - 1 and "Delay" (7) above 0.5 delays by one sample. Renders in
    place. Counts its renders and bypassed renders (module-wide). */
class RouteFx : public Znt::ZntEffect
{
public:
    static constexpr int kGain = 5;
    static constexpr int kBias = 6;
    static constexpr int kDelay = 7;

    class Voice : public ZntVoice
    {
    public:
        explicit Voice(RouteFx* owner) : ZntVoice(owner), fx(owner) {}
        int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override
        {
            ++fx->renders;
            for (int c = 0; c < 2; ++c)
                for (int i = offset; i < offset + count; ++i)
                {
                    const float x = inputs[c][i];
                    const float y = delay ? previous[c] : x;
                    previous[c] = x;
                    outputs[c][i] = y * gain + bias;
                }
            return true;
        }
        void setParameter(int index, float value, float) noexcept override
        {
            if (index == kGain)
                gain = 2.0f * value;
            else if (index == kBias)
                bias = 2.0f * value - 1.0f;
            else if (index == kDelay)
                delay = value > 0.5f;
        }
        void renderBypassed(float**, int, int count) noexcept override { fx->bypassedFrames += count; }
        void clearState() noexcept override { previous = {}; }
        void pitchBend(std::uint8_t, float) noexcept override { ++pitchBends; }

        RouteFx* fx;
        float gain = 1.0f;
        float bias = 0.0f;
        bool delay = false;
        std::array<float, 2> previous{};
        int pitchBends = 0;
    };

    RouteFx(Znt::IModuleHost* host, const std::string& uid, const Znt::ZntPluginInfo& info) : ZntEffect(host, uid), info(info) {}
    ~RouteFx() override { ++destroyed; }
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    int getNumParameters() override { return 8; }
    std::string getParameterName(int index) override
    {
        switch (index)
        {
        case kGain: return "Gain";
        case kBias: return "Bias";
        case kDelay: return "Delay";
        default: return ZntEffect::getParameterName(index);
        }
    }
    float getParameterDefaultValue(int index) override
    {
        if (index == kGain || index == kBias)
            return 0.5f;
        if (index == kDelay)
            return 0.0f;
        return ZntEffect::getParameterDefaultValue(index);
    }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : 8);
    }
    /** Active voice i, or null. */
    Voice* voice(int i = 0)
    {
        auto manager = readVoiceManager();
        return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
    }
    int activeVoices()
    {
        auto manager = readVoiceManager();
        return manager ? manager->getNumActiveVoices() : 0;
    }
    /** Sets gain (as the plain factor), bias and delay in the module's parameters. */
    void configure(float gain, float bias = 0.0f, bool delayed = false)
    {
        setParameterValue(kGain, gain * 0.5f);
        setParameterValue(kBias, (bias + 1.0f) * 0.5f);
        setParameterValue(kDelay, delayed ? 1.0f : 0.0f);
    }

    const Znt::ZntPluginInfo& info;
    int renders = 0;
    int bypassedFrames = 0;
    static inline int destroyed = 0;
};

template <const Znt::ZntPluginInfo& Info>
class RouteFxOf : public RouteFx
{
public:
    RouteFxOf(Znt::IModuleHost* host, const std::string& uid) : RouteFx(host, uid, Info) {}
};

namespace Infos
{
/** "rFx": both levels. */
inline const Znt::ZntPluginInfo fx{"rFx", "Route Fx", "Tests", 0x0018, 0, 0.1f};
/** "rAna": an analyzer. */
inline const Znt::ZntPluginInfo analyzer{"rAna", "Route Analyzer", "Tests", 0x0218, 0, 0.1f};
/** "rByp": processes when bypassed. */
inline const Znt::ZntPluginInfo bypassed{"rByp", "Route Bypassed", "Tests", 0x0418, 0, 0.1f};
/** "rOsc": a test oscillator. */
inline const Znt::ZntPluginInfo osc{"rOsc", "Route Osc", "Tests", 0x0008, 0, 0.1f};
/** "rMacro": the bare macro container. */
inline const Znt::ZntPluginInfo macro{"rMacro", "Route Macro", "Tests", 0x0018, 0, 0.1f};
} // namespace Infos

/** An oscillator whose voices count pitch bends and legato calls. */
class RouteOsc : public Znt::ZntOsc
{
public:
    class Voice : public SilentOscVoice
    {
    public:
        explicit Voice(RouteOsc* owner) : SilentOscVoice(owner) {}
        void pitchBend(std::uint8_t channel, float value) noexcept override
        {
            ++pitchBends;
            OscVoice::pitchBend(channel, value);
        }
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept override
        {
            lastRestored = restored;
            OscVoice::setKeyAndVelocity(key, velocity, restored);
        }
        int pitchBends = 0;
        bool lastRestored = false;
    };

    RouteOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Infos::osc; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 8);
    }
};

/** A module whose voice is a bare macro voice over three racks of its own (modules placed as in
    a layer: no container, so bypassed ones are skipped). */
class MacroModule : public Znt::ZntPlugin
{
public:
    class Voice : public Znt::MacroVoice<Znt::ZntPlugin::ZntVoice>
    {
    public:
        explicit Voice(MacroModule* owner) : MacroVoice(owner), macro(owner) {}
        bool render(float**, float**, int, int) noexcept override { return true; }
        Znt::ILayerHost* getLayer() noexcept override { return nullptr; }
        Znt::EffectsStack* getEffectsRack() noexcept override { return &macro->effects; }
        Znt::OscsStack* getOscillatorsRack() noexcept override { return &macro->oscillators; }
        Znt::ModulatorsStack* getModulatorsRack() noexcept override { return &macro->modulators; }
        /** Test access to the lists. */
        VoiceList& effectList() noexcept { return effectVoices; }

        MacroModule* macro;
    };

    MacroModule(Znt::IModuleHost* host, const std::string& uid)
        : ZntPlugin(host, uid), oscillators(host, this), effects(host, this), modulators(host, this)
    {
    }
    ~MacroModule() override
    {
        deleteVoiceManager();
        oscillators.clearPlugins();
        effects.clearPlugins();
        modulators.clearPlugins();
    }
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Infos::macro; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 4);
    }
    /** Adds a module of typeId to rack at level 0 (global when global is set), then rebuilds. */
    template <typename T>
    T* add(Znt::ZntModuleStack<T>& rack, const std::string& typeId, bool global = false)
    {
        T* module = rack.addPlugin(typeId, rack.freshUid());
        module->setInstrument(getInstrument());
        module->setProcessingLevel(global ? 1 : 0);
        module->rebuildVoices(false, true);
        reserveAll();
        return module;
    }
    void reserveAll()
    {
        auto manager = readVoiceManager();
        for (int i = 0; manager && i < manager->getPoolSize(); ++i)
            static_cast<Voice*>(manager->getPoolVoice(i))->reserveSubVoices(oscillators.size(), effects.size(), modulators.size());
    }
    Voice* voice(int i = 0)
    {
        auto manager = readVoiceManager();
        return manager ? static_cast<Voice*>(manager->getVoice(i)) : nullptr;
    }

    Znt::OscsStack oscillators;
    Znt::EffectsStack effects;
    Znt::ModulatorsStack modulators;
};

/** Registers the routing module types and the test types (idempotent). */
inline void registerContainerTypes()
{
    registerKindsModules();
    Znt::ParallelEffectChain::registerType();
    Znt::EffectsBus::registerType();
    Znt::BusSendEffect::registerType();
    Znt::registerModuleType<Znt::ZntEffect, RouteFxOf<Infos::fx>>(Infos::fx);
    Znt::registerModuleType<Znt::ZntEffect, RouteFxOf<Infos::analyzer>>(Infos::analyzer);
    Znt::registerModuleType<Znt::ZntEffect, RouteFxOf<Infos::bypassed>>(Infos::bypassed);
    Znt::registerModuleType<Znt::ZntOsc, RouteOsc>(Infos::osc);
}

/** Stereo buffers of a fixed length with pointer arrays for rendering. */
struct StereoBuffer
{
    explicit StereoBuffer(int frames, float value = 0.0f) : left(static_cast<std::size_t>(frames), value), right(left) {}
    float** channels() noexcept
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    void fill(float value)
    {
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), value);
    }
    std::vector<float> left;
    std::vector<float> right;
    float* pointers[2] = {nullptr, nullptr};
};

/** Chains and buses on the instrument stand-in; every module made here is destroyed at the end. */
struct ContainerFixture : ::testing::Test
{
    void SetUp() override { registerContainerTypes(); }

    template <typename T>
    T* keep(T* module)
    {
        modules.emplace_back(module);
        return module;
    }
    /** A started chain at level (contents take it). */
    Znt::ParallelEffectChain* makeChain(std::uint8_t level = 1, const std::string& uid = "chain")
    {
        auto* chain = keep(placeModule(new Znt::ParallelEffectChain(&host, uid), &host, level));
        answerDeletions(chain);
        return chain;
    }
    /** The stand-in instrument takes deleted contents out of chain (while it lives), as the
        instrument does before it destroys them. */
    void answerDeletions(Znt::ParallelEffectChain* chain)
    {
        host.addDetacher([this, chain, uid = chain->getUid()](const std::string& wanted) -> Znt::ZntPlugin* {
            return host.registry.findPlugin(uid) == chain ? chain->detachModule(wanted) : nullptr;
        });
    }
    Znt::EffectsBus* makeBus(const std::string& uid)
    {
        auto* bus = keep(placeModule(new Znt::EffectsBus(&host, uid), &host, 1));
        answerDeletions(bus);
        return bus;
    }
    Znt::BusSendEffect* makeSend(const std::string& uid, std::uint8_t level = 1)
    {
        return keep(placeModule(new Znt::BusSendEffect(&host, uid), &host, level));
    }
    RouteFx* addFx(Znt::ParallelEffectChain* chain, float gain, const std::string& typeId = "rFx", bool delayed = false)
    {
        auto* fx = static_cast<RouteFx*>(chain->addEffect(typeId, ""));
        fx->configure(gain, 0.0f, delayed);
        chain->rebuildVoices(false, true);
        return fx;
    }
    /** One span of an effect module, with the per-block hook first. */
    static void renderSpan(Znt::ZntEffect* module, float** in, float** out, int offset, int count)
    {
        module->beginBlock();
        module->render(in, out, offset, count);
    }
    /** Sets a parameter and brings it to the voices. */
    static void set(Znt::ZntPlugin* module, int index, float value)
    {
        module->setParameterValue(index, value);
        module->beginBlock();
    }

    KindsInstrument host;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
};
} // namespace V3Test::Containers
