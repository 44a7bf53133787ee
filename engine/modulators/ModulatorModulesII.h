#pragma once

namespace Znt
{
/** Registers the modules of this library's second and third sets: the modulators "lInterp",
    "nValueMapper", "@SMO", "nPAft", "nShap", "nVPulse", "nDifferentiator", "lMAC" and "lSNAP",
    the utilities "@ModMatrixSlot" and "lppres", and the MIDI players "@MidiLayerGroupFilter"
    and "@MidiStringArticulation", each in its kind's factory. Idempotent: a second
    registration of an id is ignored. */
void registerModulatorModulesII();
} // namespace Znt
