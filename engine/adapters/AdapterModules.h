#pragma once

namespace Znt
{
/** Registers the adapted DSP effects in the effects factory, one ZntJ5Effect<T> per row of
    j5EffectTable whose effect class exists (none yet: the rows are registered as their classes
    join the build). Idempotent; main thread; registerAllModules calls it. */
void registerAdapterModules();
} // namespace Znt
