#include "engine/adapters/AdapterModules.h"

#include "engine/adapters/AdaptedEffects.h"

namespace Znt
{
namespace
{
template <typename... Lines>
void registerLines(J5AdaptedList<Lines...>)
{
    (J5AdapterOf<Lines>::registerType(), ...);
}
} // namespace

void registerAdapterModules()
{
    // Built before any module exists, so every adapter answers a finished descriptor.
    (void)j5PluginInfo(0);
    registerLines(J5AdaptedEffects{});
}

std::span<const std::size_t> adaptedEffectRows() noexcept
{
    return J5AdaptedEffects::rowIndices;
}
} // namespace Znt
