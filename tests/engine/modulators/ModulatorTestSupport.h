#pragma once

// A host for one modulator module at a time: the test instrument (44100 Hz, blocks of 128,
// 120 BPM, four tempo divisions), modules placed at a processing level and destroyed at the
// end of the test, and the first active voice of a module.

#include "engine/modules/ZntModulator.h"
#include "kernel/IVoiceManager.h"
#include "kernel/MainThread.h"
#include "tests/support/engine/KindsFixture.h"
#include "tests/support/engine/TestInstrument.h"

#include <string>
#include <vector>

namespace ModTest
{
struct Host
{
    Host() { Tolvane::setMainThread(); }

    /** A new module of type M placed at level (0 per note, 1 global; a global one has its voice). */
    template <typename M>
    M* make(std::uint8_t level, const std::string& uid = {})
    {
        auto* m = V3Test::placeModule(new M(&inst, uid.empty() ? "m" + std::to_string(++counter) : uid), &inst, level);
        owned.emplace_back(m);
        return m;
    }

    V3Test::TestInstrument inst;
    std::vector<V3Test::ModulePtr<Znt::ZntPlugin>> owned;
    int counter = 0;
};

/** Active voice index of module as V, or null. */
template <typename V>
V* voiceOf(Znt::ZntPlugin* module, int index = 0)
{
    auto manager = module->readVoiceManager();
    return manager ? dynamic_cast<V*>(manager->getVoice(index)) : nullptr;
}

/** Starts a per-note voice as a layer would: note-on, then the end of the start. */
template <typename V>
V* startNote(Znt::ZntPlugin* module, std::uint8_t key = 60)
{
    auto* voice = dynamic_cast<V*>(module->noteOn(key, 100, 0, nullptr));
    if (voice != nullptr)
        voice->applyInitialModulation();
    return voice;
}

/** n control blocks of the module. */
inline void blocks(Znt::ZntPlugin* module, int n)
{
    for (int i = 0; i < n; ++i)
        module->beginBlock();
}
} // namespace ModTest
