#pragma once

#include "engine/modules/ZntPlugin.h"

namespace Znt
{
/** Adds a module of the same kind as module, as a container does when it duplicates one:
    add is called once, for the first of Kinds that module is an instance of, with a null
    pointer of that kind, so that an overload set (Overloaded) picks the rack the new module
    goes to. Returns what add returned; null when module is none of Kinds. */
template <typename... Kinds, typename Add>
ZntPlugin* addModuleOfSameKind(const ZntPlugin* module, Add&& add)
{
    ZntPlugin* added = nullptr;
    (void)((dynamic_cast<const Kinds*>(module) != nullptr && (added = add(static_cast<Kinds*>(nullptr)), true)) || ...);
    return added;
}

/** An overload set made of lambdas. */
template <typename... F>
struct Overloaded : F...
{
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;
} // namespace Znt
