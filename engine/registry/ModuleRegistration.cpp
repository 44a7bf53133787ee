#include "engine/registry/ModuleRegistration.h"

#include "engine/modules/PluginFactory.h"
#include "engine/oscillators/OscillatorModules.h"

namespace Znt
{
void registerAllModules()
{
    registerContainerModules();
    Osc::registerOscillatorModules();
}
} // namespace Znt
