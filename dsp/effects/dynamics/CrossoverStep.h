#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"

namespace Olvex::J5M
{
/** One step of a half-band pair used as a crossover on an already conditioned input u
    (0.5 x signal + the pair's offset): section A gives ya, the first-order allpass on section B
    gives z; low = ya + z, high = ya - z. */
inline void crossoverStep(HalfBandPair& p, double u, double& low, double& high) noexcept
{
    const double yA = p.in2 + p.pathACoef1 * (p.pathA1 - p.in1) + p.pathACoef2 * (p.pathA2 - u);
    const double yB = p.in2 + p.pathBCoef1 * (p.pathB1 - p.in1) + p.pathBCoef2 * (p.pathB2 - u);
    const double z = (p.shift1 - yB) * p.c + p.pathB1;
    p.in2 = p.in1;
    p.in1 = u;
    p.pathA2 = p.pathA1;
    p.pathA1 = yA;
    p.pathB2 = p.pathB1;
    p.pathB1 = yB;
    p.shift1 = z;
    low = yA + z;
    high = yA - z;
}
} // namespace Olvex::J5M
