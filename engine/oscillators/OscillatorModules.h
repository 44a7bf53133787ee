#pragma once

namespace Znt::Osc
{
/** Registers every oscillator module of this library ("@Perihelon", "@QuilloOsc", "@WTOSC")
    in the oscillator factory. Idempotent: a second registration of an id is ignored. */
void registerOscillatorModules();
} // namespace Znt::Osc
