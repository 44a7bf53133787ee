#pragma once

// The value types, option lists and preset tables the two synth chains share, and their layouts.
// Process-wide constants built once when the program loads.

#include "dsp/effects/multi/SynthChain.h"
#include "dsp/effects/multi/ZadezIroduTypes.h"

namespace Olvex::J5M::SynthChainTables
{
extern const xvParameterTypeOnOff onOffType;
extern const xvParameterTypePercent percentType;
extern const xvParameterTypeString dashType;        ///< "-": a row without meaning in the current mode
extern const xvParameterTypeFloat flutterRateType;  ///< "Hz", 0.5..20
extern const xvParameterTypeFloat wowRateType;      ///< "Hz", 0.1..4
extern const ParameterInfo_SM_DelayTime delayTimeType;
extern const xvParameterTypeString divisionType;    ///< "32" .. "8/4"
extern const float divisionBeats[20];
extern const xvParameterTypeFloat spreadType;       ///< "ms", 0..50
extern const xvParameterTypeCutBoost cutBoostType;
extern const xvParameterTypeExp eqLowFreqType, eqMidFreqType, eqHighFreqType, eqLowCutType, eqHighCutType;
extern const xvParameterTypeSMQ qType;
extern const xvParameterTypeSMLFORate sweepRateType;
extern const xvParameterTypeLimThresh limitType;
extern const xvParameterTypeSquared preDelayType;
extern const xvParameterTypeFloat shelfType;        ///< "dB", -12..12
extern const xvParameterTypeExp wetHPType, wetLPType, resoFreqType;

/** Rows 88 to 95 of each feedback setup, and its feedback scale. */
struct FeedbackSetup
{
    float rows[8];
    float scale;
};
extern const FeedbackSetup feedbackSetups[24];

/** The tank settings of a reverb mode and its time scale k. */
struct ReverbMode
{
    float decay, size, diffusion, balance, timeScale;
};
extern const ReverbMode reverbModes[8];

extern const int intervalSemitones[8];
} // namespace Olvex::J5M::SynthChainTables

namespace Olvex::J5M
{
extern const SynthChain::Layout zadezIroduLayout;
extern const SynthChain::Layout rovudIdoreZ2Layout;
} // namespace Olvex::J5M
