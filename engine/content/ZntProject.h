#pragma once

#include "engine/content/ProjectParametersDefinition.h"
#include "engine/content/ProjectTempoSyncDivisionsManagers.h"

namespace Znt
{
/** The loaded content of one engine. This holds the parts the content descriptions read and
    fill: the tempo-sync settings with the division table, and the engine parameters'
    definition. Main thread, except the settings, which the audio thread reads once loaded. */
class ZntProject
{
public:
    using ParametersDefinition = ProjectParametersDefinition;

    ZntProject() : parametersDefinition(this) {}
    ZntProject(const ZntProject&) = delete;
    ZntProject& operator=(const ZntProject&) = delete;
    virtual ~ZntProject() = default;

    /** "flipTempoSyncTimes": reverses the tempo-sync mapping for rates, times and labels. */
    bool flipTempoSyncTimes = false;
    /** "flipTempoSyncDelays": reverses it once more for times. */
    bool flipTempoSyncDelays = false;

    /** The project's division table and labels. */
    ProjectTempoSyncDivisionsManagers tempoDivisions;
    /** The engine parameters' definition. */
    ParametersDefinition parametersDefinition;
};
} // namespace Znt
