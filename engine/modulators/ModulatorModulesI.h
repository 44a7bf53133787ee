#pragma once

namespace Znt
{
/** Registers the envelopes and LFOs of this folder with the modulator factory: "@ADSRxt",
    "lLFO", "lLFX", "LorenzLfo", "RosslerLfo". Idempotent. Main thread. */
void registerModulatorModulesI();
} // namespace Znt
