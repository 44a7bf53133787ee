#pragma once

namespace Znt
{
/** Registers the engine's own effect modules in the effects factory, each under its row of the
    module table: the pass-through effects ("@Gain", "@GranularShifter", "@Mono", "@DXDRV",
    "@DXLMT", "@Pan", "@RotarySpeaker", "@ModDelay", "@Crossover2", "@Crossover", "@Crossover4",
    "@SidechainCompressor", "@SidechainGain", "@NMDVB", "@MBEQ", "@SampleAndHoldFX",
    "@Slowdown"), the mid-side processor "@MSPR", the VU meter "@FXVU", the zero-crossing
    extractor "@ZCEXT" and the 2-D visualizer "@2dvs". Idempotent (a second registration of an
    id is ignored). Main thread. */
void registerEffectModules();
} // namespace Znt
