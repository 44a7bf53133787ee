#pragma once

// Module types of every kind for the instrument and layer tests, registered in the kind
// factories under ids starting with "i" ("iFx0", "iFx1", "iFx2", "iMod", "iEnv", "iGMod",
// "iMidi", "iUtil", "iOsc", "iBus").

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/MainThread.h"
#include "kernel/VoiceManager.h"
#include "tests/support/engine/InstrumentOnProject.h"
#include "tests/support/engine/StandInModules.h"

#include <memory>
#include <string>

namespace InstrumentTest
{
/** Counts destructions of every test module (of any kind). */
inline int& destroyedModules()
{
    static int count = 0;
    return count;
}

namespace Infos
{
inline const Znt::ZntPluginInfo fx0{"iFx0", "Fx Voice", "Tests", 0x0008, 0, 0.5f};
inline const Znt::ZntPluginInfo fx1{"iFx1", "Fx Pre", "Tests", 0x0018, 0, 0.25f};
inline const Znt::ZntPluginInfo fx2{"iFx2", "Fx Post", "Tests", 0x0018, 0, 0.125f};
inline const Znt::ZntPluginInfo bus{"iBus", "Fx Bus", "Tests", 0x0090, 0, 0.1f};
inline const Znt::ZntPluginInfo mod{"iMod", "Mod Voice", "Tests", 0x0008, 0, 0.0625f};
inline const Znt::ZntPluginInfo env{"iEnv", "Envelope", "Tests", 0x0008, 0, 0.0625f};
inline const Znt::ZntPluginInfo gmod{"iGMod", "Mod Global", "Tests", 0x0010, 0, 0.03125f};
inline const Znt::ZntPluginInfo midi{"iMidi", "Player", "Tests", 0x0048, 0, 0.015625f};
inline const Znt::ZntPluginInfo util{"iUtil", "Utility", "Tests", 0x0010, 0, 0.01f};
inline const Znt::ZntPluginInfo osc{"iOsc", "Osc", "Tests", 0x0008, 0, 0.75f};
} // namespace Infos

/** A stand-in module that counts its destruction. */
template <typename Kind, typename VoiceType, const Znt::ZntPluginInfo& Info>
class Counted : public V3Test::StandInModule<Kind, VoiceType, Info>
{
public:
    using V3Test::StandInModule<Kind, VoiceType, Info>::StandInModule;
    ~Counted() override { ++destroyedModules(); }
};

using EffectVoice = V3Test::SilentEffectVoice;
using OscVoice = V3Test::SilentOscVoice;
using ModVoice = V3Test::SilentModulatorVoice;

/** An effect whose default processing level is Level. */
template <const Znt::ZntPluginInfo& Info, std::uint8_t Level>
class Effect : public Counted<Znt::ZntEffect, EffectVoice, Info>
{
public:
    using Counted<Znt::ZntEffect, EffectVoice, Info>::Counted;
    std::uint8_t getDefaultProcessingLevel() override { return Level; }
};

template <const Znt::ZntPluginInfo& Info, bool Envelope>
class Modulator : public Counted<Znt::ZntModulator, ModVoice, Info>
{
public:
    using Counted<Znt::ZntModulator, ModVoice, Info>::Counted;
    bool isLayerEnvelope() override { return Envelope; }
};

using Osc = Counted<Znt::ZntOsc, OscVoice, Infos::osc>;
using MidiPlayer = Counted<Znt::ZntMidiPlayer, Znt::ZntMidiPlayer::MidiPlayerVoice, Infos::midi>;
using Utility = Counted<Znt::ZntUtility, EffectVoice, Infos::util>;

inline void registerKinds()
{
    Znt::registerModuleType<Znt::ZntEffect, Effect<Infos::fx0, 0>>(Infos::fx0);
    Znt::registerModuleType<Znt::ZntEffect, Effect<Infos::fx1, 1>>(Infos::fx1);
    Znt::registerModuleType<Znt::ZntEffect, Effect<Infos::fx2, 2>>(Infos::fx2);
    Znt::registerModuleType<Znt::ZntEffect, Effect<Infos::bus, 1>>(Infos::bus);
    Znt::registerModuleType<Znt::ZntModulator, Modulator<Infos::mod, false>>(Infos::mod);
    Znt::registerModuleType<Znt::ZntModulator, Modulator<Infos::env, true>>(Infos::env);
    Znt::registerModuleType<Znt::ZntModulator, Modulator<Infos::gmod, false>>(Infos::gmod);
    Znt::registerModuleType<Znt::ZntMidiPlayer, MidiPlayer>(Infos::midi);
    Znt::registerModuleType<Znt::ZntUtility, Utility>(Infos::util);
    Znt::registerModuleType<Znt::ZntOsc, Osc>(Infos::osc);
}

/** A project with a hub and an instrument on it (uids "gen1", "gen2", ...); the test thread is
    the main thread. */
struct Fixture : V3Test::InstrumentOnProject
{
    explicit Fixture(picojson::value description = picojson::value())
        : InstrumentOnProject(std::move(description), "gen", registerKinds)
    {
    }
};

/** The modules of a rack in order (main thread). */
template <typename Rack>
auto modulesOf(Rack& rack)
{
    std::vector<decltype(rack.at(0))> out;
    for (std::size_t i = 0; i < rack.size(); ++i)
        out.push_back(rack.at(i));
    return out;
}
} // namespace InstrumentTest
