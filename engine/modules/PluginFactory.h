#pragma once

#include "kernel/Json.h"

namespace Znt
{
/** Registers every module type (Znt::registerAllModules) when it is built; held by
    Tolvane::Executionner<PluginFactory>, so Tolvane::Executionner<PluginFactory>::instance()
    makes sure all types are registered. Also answers which panel versions the registered types
    have. Main thread. */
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

/** Registers the module types of every kind, in the order of the registration table. Each
    module kind adds its rows here (registerModuleType<Kind, Class>(Class's descriptor)). */
void registerAllModules();
} // namespace Znt
