#pragma once

#include "kernel/Json.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class IModuleHost;

/** What a module type can make ready for a state before the instrument holds its render off
    to apply it: content the module will load (a wavetable oscillator's tables), made while the
    old sound still plays, so the silence of a preset switch is only the swap itself. A prefetch
    gets the module's own state object and returns a handle that keeps what it made alive (null
    for nothing); the module finds it when the state is applied. Main thread. */
class StatePrefetch
{
public:
    using Function = std::shared_ptr<const void> (*)(const picojson::value& moduleState, IModuleHost* host);

    /** Registers the prefetch of a module type id (a later one replaces it). At registration. */
    static void add(const std::string& typeId, Function prefetch);

    /** Runs the prefetch of every module in a state document (an instrument state: its racks,
        layers and their racks, at any depth) whose type has one; the handles, to be held until
        the state has been applied. A prefetch that throws is skipped. */
    [[nodiscard]] static std::vector<std::shared_ptr<const void>> run(const picojson::value& state, IModuleHost* host);
};
} // namespace Znt
