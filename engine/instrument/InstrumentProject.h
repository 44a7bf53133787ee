#pragma once

#include "engine/modules/IModuleHost.h"
#include "engine/modules/ITempoDivisions.h"
#include "kernel/Json.h"

#include <cstdint>
#include <memory>

namespace Znt
{
class ParameterActionTarget;
class PluginEvents;
class ZntProject;

/** What the instrument reads of the loaded project: the engine's event hub, the project
    settings modules see, and the plug-in description ("modulationLinksPoolSize",
    "overrideSettings", "maxLinuxPolyphony"). Owned by the engine; outlives its instruments.
    makeInstrumentProject (ProjectInstrumentServices.h) fills one from the project object. */
struct InstrumentProject
{
    /** The engine's event hub (not owned; may be null in tests). */
    PluginEvents* hub = nullptr;
    /** The settings every module of the instrument reads. */
    ModuleProjectSettings settings;
    /** Project setting "maxLinuxPolyphony": the range layer parameter 6 spans for
        "polyphonyLinux". */
    int maxLinuxPolyphony = 16;
    /** The plug-in description (an object, or null when there is none). */
    picojson::value description;
    /** The loaded project (not owned; null in tests and tools without content): a module that
        goes away is dropped from its parameters definition. */
    ZntProject* project = nullptr;
    /** Where the project's pending relation actions go at each block start (the plug-in
        object; not owned; null: triggers still move to the reset set, actions wait). */
    ParameterActionTarget* parameterActions = nullptr;
    /** The project's tempo divisions (not owned; may be null). */
    ITempoDivisions* tempoDivisions = nullptr;

    /** "modulationLinksPoolSize" of the description: 512 when missing or not an integer,
        negative values read as 0, capped at 1 << 20. */
    [[nodiscard]] std::int64_t getModulationLinksPoolSize() const noexcept;
    /** The description's "overrideSettings" member for a module type id, or null. */
    [[nodiscard]] const picojson::value* getOverrideSettings(const std::string& typeId) const noexcept;
};
} // namespace Znt
