#pragma once

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/voices/SpecialParameterDisplay.h"

namespace Olvex::J5M::VI6
{
/** The value types of the VI6 table, built once per process and shared by every engine. */
struct Vi6Types
{
    Vi6Types();

    xvParameterTypedB level;
    xvParameterTypeInt semitones, cents;
    xvParameterTypePan pan;
    /** Separate percent objects: row 7, operator levels, matrix amounts, Min/Max, the rest. */
    xvParameterTypePercent percentScaling, percentOperatorLevel, percentAmount, percentMinMax, percent;
    xvParameterTypeBiPercent biPercent;
    xvParameterInterpolated<xvParameterTypeExp> cutoff, resonance;
    xvParameterTypeFloat ratio, offset, formant;
    xvParameterInterpolated<xvParameterTypeExp> lfoRate;
    xvParameterTypeString lfoDivision;
    xvParameterTypeSquared longTime, attack, decay1, decay2, release;
    xvParameterTypeFloat timeScale;
    xvParameterTypeSquared rampTime, glideTime, sampleDecay;
    /** Row 220 while the layer is not looped: 1.0 reads "OFF". */
    SpecialParameterDisplay<xvParameterTypeSquared, 1> sampleDecayWithOff;
    xvParameterTypeFloat stretch;
    xvParameterTypeOnOff onOff;
    xvParameterTypeInt notes;
    xvParameterTypeString sources, targets, modulationTypes, shapers, envelopeModes, tempoSync, filterTypes, lfoTypes,
        busEffects, globalEffects1, globalEffects2, noteCounterModes, polyphony;
};

const Vi6Types& vi6Types();
} // namespace Olvex::J5M::VI6
