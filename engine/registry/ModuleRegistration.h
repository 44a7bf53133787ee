#pragma once

namespace Znt
{
/** Registers every module type that exists, of every kind: the container modules (parallel
    effect chain, effects bus, bus send) and the oscillators ("@Perihelon", "@QuilloOsc",
    "@WTOSC"); each new module library adds its registration call here. The kinds' factories are
    created first, in the order of their first row of the registration table (oscillators,
    effects, modulators, utilities, MIDI players), so their holders are torn down in the reverse
    order whatever library registers first. Idempotent (a second registration of an id is
    ignored). Main thread; call before building instruments from states, so that no module of a
    state is skipped as unknown. */
void registerAllModules();

/** Adds the module script members that live above the module model to every heap the engine
    makes from now on: the panel-preset methods of every module and the module libraries' own
    classes (the macro control's properties). Idempotent; main thread; registerAllModules calls
    it. */
void registerModuleScriptExtensions();
} // namespace Znt
