#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/voices/ParameterNamePool.h"
#include "dsp/synths/voices/SpecialParameterDisplay.h"

#include <memory>

namespace Olvex::J5M
{
/** The value types of the OBSynth rows, built once per process (a function-local static) and
    shared read-only by every instance. */
struct OBSynthTypes
{
    static const OBSynthTypes& get();

    xvParameterTypePercent pct, pct1;
    xvParameterTypeBiPercent bipct;
    xvParameterTypeOnOff onoff;
    xvParameterTypeFloat semi24, semi48, cents;
    xvParameterTypeSquared glide, glidetime, ms500, sec5;
    xvParameterTypeInt bend;
    xvParameterTypeOff123 unison;
    xvParameterTypeInt lfosteps, lfostep, octaves, step, steps, velocity, transpose;
    xvParameterInterpolated<xvParameterTypeVariableExp> attack;
    xvParameterInterpolated<xvParameterTypeVariableExpPower> decay, release;
    xvParameterInterpolated<xvParameterTypeExp> cutoff;
    xvParameterInterpolated<xvParameterTypeVariableExp> lfospeed;
    xvParameterTypeString division;
    SpecialParameterDisplay<xvParameterTypePercent, 2ul> poles;
    SpecialParameterDisplay<xvParameterTypePercent, 3ul> shape;
    SpecialParameterDisplay<xvParameterTypePercent, 1ul> gate;
    xvParameterTypeString polyphony, glideMode, glideTimeMode, panSpreadMode, model, ampMode, envMode, envSync,
        notePriority, bendMode, oversampling, lfoShape, lfoDirection, arpMode, arpPattern, stride, strideReset,
        playbackRecord;
    std::unique_ptr<xvParameterTypeString> stepNote;

private:
    OBSynthTypes();
};

/** Builds an instance's 719 rows: the constant rows 0-287 and 580-585, 714-718, and the
    generated pattern rows whose ids and labels go into the instance's name pool. */
struct OBSynthTable
{
    static const float gateDefault; ///< 0.99999, the float just below the "Legato" 1.0
    static void build(ParameterNamePool& pool, xvParameterInfo* rows);
    static bool isTempoSyncable(std::int64_t index) noexcept;
};
} // namespace Olvex::J5M
