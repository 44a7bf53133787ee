#pragma once

#include "engine/modules/ZntModulator.h"
#include "kernel/IVoiceManager.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace V3Test
{
/** A three-byte MIDI event. */
inline VstMidiEvent midiMessage(int status, int key, int velocity)
{
    VstMidiEvent e;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(key);
    e.midiData[2] = static_cast<char>(velocity);
    return e;
}

/** A host with the primary instrument's link answers, and helpers that place the modules of
    the value-modulator tests and reach their voices. */
struct ValueModulatorsFixture : ::testing::Test
{
    void SetUp() override { registerKindsModules(); }

    /** module, placed at level (1 global, 0 per voice) and kept until the end of the test. */
    template <typename T>
    T* place(T* module, std::uint8_t level = 1)
    {
        placeModule(module, &inst, level);
        modules.emplace_back(module);
        return module;
    }
    template <typename T>
    T* make(const std::string& uid, std::uint8_t level = 1)
    {
        return place(new T(&inst, uid), level);
    }
    /** Active voice i of module as its voice type V, or null. */
    template <typename V>
    static V* voiceOf(Znt::ZntPlugin* module, int i = 0)
    {
        auto manager = module->readVoiceManager();
        return manager ? static_cast<V*>(manager->getVoice(i)) : nullptr;
    }
    /** A global test effect whose "Dry/Wet" (3) shows a percent text, linked from output 0. */
    KindsEffect* linkTarget(Znt::ZntModulator* source)
    {
        auto* target = place(new KindsEffect(&inst, "target"), 1);
        source->addModulationLink(target, Znt::ZntEffect::kDryWet, 0);
        source->rebuildVoices(true, true);
        return target;
    }
    /** The module's settings object written as a JSON object. */
    static picojson::object savedSettings(Znt::ZntPlugin* module)
    {
        picojson::value v;
        module->getSettings()->getState(v);
        return v.is<picojson::object>() ? v.get<picojson::object>() : picojson::object{};
    }
    static picojson::value parse(const std::string& text)
    {
        picojson::value v;
        std::string error = picojson::parse(v, text);
        EXPECT_TRUE(error.empty()) << text;
        return v;
    }

    KindsInstrument inst;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
};
} // namespace V3Test
