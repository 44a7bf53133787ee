#pragma once

#include "kernel/Json.h"

namespace Znt
{
/** Registers the module types of this library (registerContainerModules) when it is built; held
    by Tolvane::Executionner<PluginFactory>. The types of the module libraries above this one are
    registered by Znt::registerAllModules (engine/registry/ModuleRegistration.h), which every
    tool and the plug-in call. Also answers which panel versions the registered types have.
    Main thread. */
class PluginFactory
{
public:
    PluginFactory();
    ~PluginFactory() = default;
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    /** id → panel version (integer) over the five kinds (oscillators, effects, modulators, MIDI
        players, utilities; ids ascending within a kind); with includeAll false only the types
        whose version is not 0. */
    [[nodiscard]] static picojson::value collectPanelVersions(bool includeAll);

    /** True when every (id, version) of required names a registered type whose panel version is
        at least version. An empty object is satisfied; anything but an object of numbers is not. */
    [[nodiscard]] static bool checkPanelVersions(const picojson::value& required);
};

/** Registers the module types of this library: the parallel effect chain, the effects bus and
    the bus send. Every kind together: Znt::registerAllModules (engine/registry). */
void registerContainerModules();
} // namespace Znt
