#pragma once

#include "engine/modules/GlobalFactory.h"
#include "engine/modules/ZntPluginInfo.h"

#include <string>

namespace Znt
{
class IModuleHost;
class ZntEffect;
class ZntMidiPlayer;
class ZntModulator;
class ZntOsc;
class ZntUtility;

/** The process-wide map of one module kind T: id → (creator, descriptor). */
template <typename T>
using ModuleRegistry = Tolvane::GlobalFactory<T, T, const ZntPluginInfo*, std::string, IModuleHost*, const std::string&>;

/** The process-wide factory that creates modules of kind T by id:
    ModuleFactory<T>::instance()->createPlugin(id, host, uid) gives a new module owned by the
    caller, or null for an id the kind does not register (no message, no exception). */
template <typename T>
using ModuleFactory = Tolvane::GlobalPluginFactory<T, T, const ZntPluginInfo*, std::string, IModuleHost*, const std::string&>;

/** The five kind factories. */
using OscsFactory = ModuleFactory<ZntOsc>;
using EffectsFactory = ModuleFactory<ZntEffect>;
using ModulatorsFactory = ModuleFactory<ZntModulator>;
using MidiPlayersFactory = ModuleFactory<ZntMidiPlayer>;
using UtilitiesFactory = ModuleFactory<ZntUtility>;

/** Registers module class M (constructible from (IModuleHost*, const std::string& uid) and
    derived from kind K) under info.id in kind K's map. A second registration of an id is
    ignored; returns true when this one was inserted. info must outlive the registry (a static). */
template <typename K, typename M>
bool registerModuleType(const ZntPluginInfo& info)
{
    auto creator = [](IModuleHost* host, const std::string& uid) -> K* { return new M(host, uid); };
    return ModuleRegistry<K>::instance()->registerCreator(info.id, creator, &info);
}
} // namespace Znt
