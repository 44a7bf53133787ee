#pragma once

// The effects' tests: the instrument stand-in, effects created through the effects factory by
// id and placed at a level, and stereo buffers.

#include "engine/effects/EffectModules.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace V3Test::Effects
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

struct EffectsFixture : ::testing::Test
{
    void SetUp() override { Znt::registerEffectModules(); }

    /** The effect of type id, created by the factory and placed at level; null for an unknown id. */
    template <typename T = Znt::ZntEffect>
    T* make(const std::string& id, std::uint8_t level = 1, const std::string& uid = "")
    {
        Znt::ZntEffect* effect = Znt::EffectsFactory::instance()->createPlugin(id, &host, uid.empty() ? "fx" + std::to_string(modules.size()) : uid);
        if (effect == nullptr)
            return nullptr;
        modules.emplace_back(effect);
        placeModule(effect, &host, level);
        return dynamic_cast<T*>(effect);
    }
    /** One span, with the per-block hook first. */
    static void renderSpan(Znt::ZntEffect* module, float** in, float** out, int offset, int count)
    {
        module->beginBlock();
        module->render(in, out, offset, count);
    }

    KindsInstrument host;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
};
} // namespace V3Test::Effects
