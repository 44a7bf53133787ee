#include "engine/effects/EffectModules.h"

#include "engine/effects/MidSideProcessorEffect.h"
#include "engine/effects/PassThroughEffects.h"
#include "engine/effects/TwoDVisualizerEffect.h"
#include "engine/effects/VuMeterEffect.h"
#include "engine/effects/ZeroCrossingExtractorEffect.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleTable.h"

namespace Znt
{
// Each descriptor is its table row, so a class can never drift from the registered vocabulary.
const ZntPluginInfo GainEffect::info = makePluginInfo(*findModuleRow("@Gain"));
const ZntPluginInfo GranularShifterEffect::info = makePluginInfo(*findModuleRow("@GranularShifter"));
const ZntPluginInfo MonoEffect::info = makePluginInfo(*findModuleRow("@Mono"));
const ZntPluginInfo DarnexDriveEffect::info = makePluginInfo(*findModuleRow("@DXDRV"));
const ZntPluginInfo DarnexLimiterEffect::info = makePluginInfo(*findModuleRow("@DXLMT"));
const ZntPluginInfo PanEffect::info = makePluginInfo(*findModuleRow("@Pan"));
const ZntPluginInfo ZntRotarySpeaker::info = makePluginInfo(*findModuleRow("@RotarySpeaker"));
const ZntPluginInfo ZntModulatedDelay::info = makePluginInfo(*findModuleRow("@ModDelay"));
const ZntPluginInfo Crossover2BandsEffect::info = makePluginInfo(*findModuleRow("@Crossover2"));
const ZntPluginInfo Crossover3BandsEffect::info = makePluginInfo(*findModuleRow("@Crossover"));
const ZntPluginInfo Crossover4BandsEffect::info = makePluginInfo(*findModuleRow("@Crossover4"));
const ZntPluginInfo SidechainCompressorEffect::info = makePluginInfo(*findModuleRow("@SidechainCompressor"));
const ZntPluginInfo SidechainGainEffect::info = makePluginInfo(*findModuleRow("@SidechainGain"));
const ZntPluginInfo ZidodReverbEffect::info = makePluginInfo(*findModuleRow("@NMDVB"));
const ZntPluginInfo MultiBandsEqEffect::info = makePluginInfo(*findModuleRow("@MBEQ"));
const ZntPluginInfo SampleAndHoldEffect::info = makePluginInfo(*findModuleRow("@SampleAndHoldFX"));
const ZntPluginInfo SlowdownEffect::info = makePluginInfo(*findModuleRow("@Slowdown"));

void registerEffectModules()
{
    registerModuleType<ZntEffect, GainEffect>(GainEffect::info);
    registerModuleType<ZntEffect, GranularShifterEffect>(GranularShifterEffect::info);
    registerModuleType<ZntEffect, MonoEffect>(MonoEffect::info);
    registerModuleType<ZntEffect, DarnexDriveEffect>(DarnexDriveEffect::info);
    registerModuleType<ZntEffect, DarnexLimiterEffect>(DarnexLimiterEffect::info);
    registerModuleType<ZntEffect, PanEffect>(PanEffect::info);
    registerModuleType<ZntEffect, ZntRotarySpeaker>(ZntRotarySpeaker::info);
    registerModuleType<ZntEffect, ZntModulatedDelay>(ZntModulatedDelay::info);
    registerModuleType<ZntEffect, Crossover2BandsEffect>(Crossover2BandsEffect::info);
    registerModuleType<ZntEffect, Crossover3BandsEffect>(Crossover3BandsEffect::info);
    registerModuleType<ZntEffect, Crossover4BandsEffect>(Crossover4BandsEffect::info);
    registerModuleType<ZntEffect, MidSideProcessorEffect>(MidSideProcessorEffect::info);
    registerModuleType<ZntEffect, SidechainCompressorEffect>(SidechainCompressorEffect::info);
    registerModuleType<ZntEffect, SidechainGainEffect>(SidechainGainEffect::info);
    registerModuleType<ZntEffect, ZidodReverbEffect>(ZidodReverbEffect::info);
    registerModuleType<ZntEffect, MultiBandsEqEffect>(MultiBandsEqEffect::info);
    registerModuleType<ZntEffect, VuMeterEffect>(VuMeterEffect::info);
    registerModuleType<ZntEffect, ZeroCrossingExtractorEffect>(ZeroCrossingExtractorEffect::info);
    registerModuleType<ZntEffect, TwoDVisualizerEffect>(TwoDVisualizerEffect::info);
    registerModuleType<ZntEffect, SampleAndHoldEffect>(SampleAndHoldEffect::info);
    registerModuleType<ZntEffect, SlowdownEffect>(SlowdownEffect::info);
}
} // namespace Znt
