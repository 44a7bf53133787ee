#pragma once

#include "engine/effects/PassThroughEffect.h"

namespace Znt
{
// The registered effects whose processing no description states: each is its row of the
// module table (id, name, category, flags, panel version, weight) over the pass-through base.
// A later description can replace any of them by a class of its own under the same name.

#define V3_PASS_THROUGH_EFFECT(Name)                                                                \
    class Name final : public PassThroughEffect                                                     \
    {                                                                                               \
    public:                                                                                         \
        static const ZntPluginInfo info;                                                            \
        Name(IModuleHost* host, const std::string& uid) : PassThroughEffect(host, uid) {}           \
        [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; } \
    };

V3_PASS_THROUGH_EFFECT(GainEffect)            // "@Gain"
V3_PASS_THROUGH_EFFECT(GranularShifterEffect) // "@GranularShifter"
V3_PASS_THROUGH_EFFECT(MonoEffect)            // "@Mono"
V3_PASS_THROUGH_EFFECT(DarnexDriveEffect)     // "@DXDRV"
V3_PASS_THROUGH_EFFECT(DarnexLimiterEffect)   // "@DXLMT"
V3_PASS_THROUGH_EFFECT(PanEffect)             // "@Pan"
V3_PASS_THROUGH_EFFECT(ZntRotarySpeaker)      // "@RotarySpeaker"
V3_PASS_THROUGH_EFFECT(ZntModulatedDelay)     // "@ModDelay"
V3_PASS_THROUGH_EFFECT(Crossover2BandsEffect) // "@Crossover2"
V3_PASS_THROUGH_EFFECT(Crossover3BandsEffect) // "@Crossover"
V3_PASS_THROUGH_EFFECT(Crossover4BandsEffect) // "@Crossover4"
V3_PASS_THROUGH_EFFECT(SidechainCompressorEffect) // "@SidechainCompressor"
V3_PASS_THROUGH_EFFECT(SidechainGainEffect)   // "@SidechainGain"
V3_PASS_THROUGH_EFFECT(ZidodReverbEffect)     // "@NMDVB"
V3_PASS_THROUGH_EFFECT(MultiBandsEqEffect)    // "@MBEQ"
V3_PASS_THROUGH_EFFECT(SampleAndHoldEffect)   // "@SampleAndHoldFX"
V3_PASS_THROUGH_EFFECT(SlowdownEffect)        // "@Slowdown"

#undef V3_PASS_THROUGH_EFFECT
} // namespace Znt
