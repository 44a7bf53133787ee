#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

namespace Olvex::J5M::J106Parameters
{
/** The 65 rows in index order; every engine instance copies them. */
const xvParameterInfo* rows() noexcept;

/** Value types the engine evaluates itself. */
const xvParameterType& rateType() noexcept;                                   ///< 0.1 .. 30 Hz, interpolated
const xvParameterType& tempoType() noexcept;                                  ///< the 18-item tempo list
const xvParameterInterpolated<xvParameterTypeExp>& cutoffType() noexcept;    ///< 40 x 2250^n Hz, interpolated
const xvParameterType& lfoTimeType() noexcept;                                ///< 0 .. 3 s
/** Envelope times 0.001 .. 12 s: which 0 attack, 1 decay, 2 release. */
const xvParameterType& envelopeTimeType(int which) noexcept;

/** Cycles (or steps) per beat of each tempo-list item. */
inline constexpr float tempoFactors[18] = {0.125f,       1.0f / 7.0f, 1.0f / 6.0f, 0.2f,        0.25f, 1.0f / 3.0f,
                                           0.375f,       0.5f,        2.0f / 3.0f, 0.75f,       1.0f,  4.0f / 3.0f,
                                           1.5f,         2.0f,        8.0f / 3.0f, 3.0f,        4.0f,  8.0f};

// Indices the engine reads by number ----
inline constexpr int outputVolume = 0, polyphonyRow = 1, analogueNess = 2, chordModeRecord = 15, vcfVelocity = 25,
                     vcaVelocity = 28, lfoSync = 38, lfoResync = 39, lfoSpeed = 40, lfoTriggerMode = 43, lfoTrigger = 44,
                     modWheelParameter = 45, modWheelLfoDco = 48, modWheelLfoVcf = 49, pitchBendVcf = 50,
                     chorusNoiseOnOff = 53, arpeggiatorOnOff = 55, arpeggiatorSync = 56, arpeggiatorSpeed = 57,
                     arpeggiatorHold = 59, noiseModel = 64;
} // namespace Olvex::J5M::J106Parameters
