#include "engine/registry/ModuleRegistration.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginFactory.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "engine/oscillators/OscillatorModules.h"
#if HAS_V3_ENGINE_FILTERS
#include "engine/filters/FilterModules.h"
#endif
#if HAS_V3_ENGINE_MODULATORS
#include "engine/modulators/ModulatorModulesI.h"
#include "engine/modulators/ModulatorModulesII.h"
#endif
#if HAS_V3_ENGINE_SAMPLER
#include "engine/sampler/SamplerModules.h"
#endif
#if HAS_V3_ENGINE_EFFECTS
#include "engine/effects/EffectModules.h"
#endif
#if HAS_V3_ENGINE_ADAPTERS
#include "engine/adapters/AdapterModules.h"
#endif

namespace Znt
{
void registerAllModules()
{
    (void)ModuleFactory<ZntOsc>::instance();
    (void)ModuleFactory<ZntEffect>::instance();
    (void)ModuleFactory<ZntModulator>::instance();
    (void)ModuleFactory<ZntUtility>::instance();
    (void)ModuleFactory<ZntMidiPlayer>::instance();

    registerContainerModules();
#if HAS_V3_ENGINE_SAMPLER
    registerSamplerModules();
#endif
    Osc::registerOscillatorModules();
#if HAS_V3_ENGINE_FILTERS
    registerFilterModules();
#endif
#if HAS_V3_ENGINE_MODULATORS
    registerModulatorModulesI();
    registerModulatorModulesII();
#endif
#if HAS_V3_ENGINE_EFFECTS
    registerEffectModules();
#endif
#if HAS_V3_ENGINE_ADAPTERS
    registerAdapterModules();
#endif
    registerModuleScriptExtensions();
}
} // namespace Znt
