#include "engine/registry/ModuleRegistration.h"

#include "engine/modules/PluginFactory.h"
#include "engine/oscillators/OscillatorModules.h"
#if HAS_V3_ENGINE_FILTERS
#include "engine/filters/FilterModules.h"
#endif

namespace Znt
{
void registerAllModules()
{
    registerContainerModules();
    Osc::registerOscillatorModules();
#if HAS_V3_ENGINE_FILTERS
    registerFilterModules();
#endif
}
} // namespace Znt
