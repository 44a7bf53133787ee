#include "engine/adapters/AdapterModules.h"

#include "engine/adapters/ZntJ5Effect.h"
#include "engine/adapters/ZntJ5EffectTable.h"

namespace Znt
{
void registerAdapterModules()
{
    // Built before any module exists, so every adapter answers a finished descriptor.
    (void)j5PluginInfo(0);
}
} // namespace Znt
