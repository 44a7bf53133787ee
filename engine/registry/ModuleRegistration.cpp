#include "engine/registry/ModuleRegistration.h"

#include "engine/modules/PluginFactory.h"
#include "engine/oscillators/OscillatorModules.h"
#if HAS_V3_ENGINE_MODULATORS
#include "engine/modulators/ModulatorModulesI.h"
#endif

namespace Znt
{
void registerAllModules()
{
    registerContainerModules();
    Osc::registerOscillatorModules();
#if HAS_V3_ENGINE_MODULATORS
    registerModulatorModulesI();
#endif
}
} // namespace Znt
