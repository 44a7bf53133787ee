#pragma once

// Curves the Sh101 mapping and voice read and no row shows: measured level curves, the sub-level
// shape and the cutoff curve.

#include "dsp/core/xvParameterType.h"
#include "dsp/synths/sh101/Sh101ValueTypes.h"

namespace Olvex::J5M::SH101::Sh101Curves
{
/** Saw level M1: measured points (0, 0) .. (1, 1); 0.188125 at 0.5. */
const xvParameterTypeCustomMeasurements& sawLevel();
/** Pulse level M2. */
const xvParameterTypeCustomMeasurements& pulseLevel();
/** Noise level M3. */
const xvParameterTypeCustomMeasurements& noiseLevel();
/** V: (e^(4n) - 1) / (e^4 - 1), from its 101-point table. */
const xvParameterInterpolated<xvParameterTypeVariableExp>& subLevelShape();
/** Cutoff F(x) = 10 x 2000^x Hz, from its 101-point table. */
const xvParameterInterpolated<xvParameterTypeExp>& cutoff();
/** Clears a denormal state by adding and subtracting 1 (rounds to 2^-24 near 0). */
inline float flushDenormal(float v) noexcept
{
    v += 1.0f;
    return v - 1.0f;
}
/** 2^(3 (2k/976 - 1)) for k = 0..1023: entry 488 is 1, 976 is 8. */
const float* pitchModulationTable() noexcept;
} // namespace Olvex::J5M::SH101::Sh101Curves
