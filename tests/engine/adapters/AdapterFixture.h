#pragma once

// The adapters' tests: the instrument stand-in, probe adapters created through the effects
// factory and placed at a level, stereo buffers, and a bare plug-in object for the tempo.

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/Executionner.h"
#include "kernel/VstPlugin.h"
#include "tests/engine/adapters/ProbeEffect.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace V3Test::Adapters
{
struct StereoBuffer
{
    explicit StereoBuffer(int frames, float value = 0.0f) : left(static_cast<std::size_t>(frames), value), right(left) {}
    float** channels() noexcept
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    std::vector<float> left;
    std::vector<float> right;
    float* pointers[2] = {nullptr, nullptr};
};

/** A plug-in object without a host behind it: 44100 Hz, tempo-changed set at creation. */
class BarePlugin : public Tolvane::VstPlugin
{
public:
    BarePlugin() : VstPlugin(&answerNothing, nullptr, nullptr, nullptr, nullptr) {}

private:
    static VstIntPtr answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
};

/** The instrument stand-in whose hub leads to a plug-in object. */
class HostedInstrument : public TestInstrument
{
public:
    Znt::PluginEvents* getEventHub() noexcept override { return &hostedHub; }
    BarePlugin plugin;
    Znt::PluginEvents hostedHub{&plugin};
};

template <typename Host = TestInstrument>
struct AdapterFixtureT : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        registerProbes();
        ProbeEffect::throwInSetStreamInfo = false;
        ProbeEffect::throwInConstructor = false;
        ProbeEffect::constructedWithInfo = 0;
        liveBefore = ProbeEffect::live;
    }
    void TearDown() override
    {
        modules.clear();
        ProbeEffect::throwInSetStreamInfo = false;
        ProbeEffect::throwInConstructor = false;
        EXPECT_EQ(ProbeEffect::live, liveBefore) << "an effect outlived its adapter";
        Tolvane::IExecutionner::releaseAll();
    }

    /** The adapter of type id created by the factory (uid "fx<n>"), not yet placed. */
    template <typename A = ProbeAdapter>
    A* create(const std::string& id = "@J5Probe")
    {
        Znt::ZntEffect* effect = Znt::EffectsFactory::instance()->createPlugin(id, &host, "fx" + std::to_string(modules.size()));
        if (effect == nullptr)
            return nullptr;
        modules.emplace_back(effect);
        return dynamic_cast<A*>(effect);
    }
    /** Created, started, placed at level with its voices built (the global voice started). */
    template <typename A = ProbeAdapter>
    A* make(const std::string& id = "@J5Probe", std::uint8_t level = 1)
    {
        A* adapter = create<A>(id);
        if (adapter != nullptr)
            placeModule(adapter, &host, level);
        return adapter;
    }
    /** One span, the per-block hook first. */
    static void renderSpan(Znt::ZntEffect* module, float** buffers, int offset, int count)
    {
        module->beginBlock();
        module->render(buffers, buffers, offset, count);
    }

    Host host;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
    int liveBefore = 0;
};
using AdapterFixture = AdapterFixtureT<>;
using HostedAdapterFixture = AdapterFixtureT<HostedInstrument>;
} // namespace V3Test::Adapters
