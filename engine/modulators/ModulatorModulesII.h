#pragma once

namespace Znt
{
/** Registers the value modulators of this library ("lInterp", "nValueMapper", "@SMO", "nPAft",
    "nShap", "nVPulse", "nDifferentiator") in the modulator factory and the layer-group MIDI
    players ("@MidiLayerGroupFilter", "@MidiStringArticulation") in the MIDI player factory.
    Idempotent: a second registration of an id is ignored. */
void registerModulatorModulesII();
} // namespace Znt
