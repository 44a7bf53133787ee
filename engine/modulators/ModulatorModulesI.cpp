#include "engine/modulators/ModulatorModulesI.h"

#include "engine/modulators/ZntExtendedEnvelope.h"
#include "engine/modulators/ZntLFO.h"
#include "engine/modulators/ZntLFOExt.h"
#include "engine/modulators/ZntLorenzLFO.h"
#include "engine/modulators/ZntRosslerLFO.h"
#include "engine/modules/ModuleFactories.h"

namespace Znt
{
void registerModulatorModulesI()
{
    registerModuleType<ZntModulator, ZntExtendedEnvelope>(ZntExtendedEnvelope::info());
    registerModuleType<ZntModulator, ZntLFO>(ZntLFO::info());
    registerModuleType<ZntModulator, ZntLFOExt>(ZntLFOExt::info());
    registerModuleType<ZntModulator, ZntLorenzLFO>(ZntLorenzLFO::info());
    registerModuleType<ZntModulator, ZntRosslerLFO>(ZntRosslerLFO::info());
}
} // namespace Znt
