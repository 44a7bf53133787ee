#pragma once

#include "dsp/core/xvDSP.h"

#include <memory>

namespace J5Run
{
/** The filter building blocks as nodes with named parameters, so the runner can filter a file
    through them: a filter section of any design, an equaliser band with its gain stage, the DJ
    filter bank and the half-band pair. */
std::unique_ptr<Olvex::J5M::xvDSP> makeBiquadNode();
std::unique_ptr<Olvex::J5M::xvDSP> makeEqualiserNode();
std::unique_ptr<Olvex::J5M::xvDSP> makeDjFilterNode();
std::unique_ptr<Olvex::J5M::xvDSP> makeHalfBandNode();
/** The zero-delay-feedback one-pole, state-variable, Korg35 and diode-ladder filters by output. */
std::unique_ptr<Olvex::J5M::xvDSP> makeTptNode();
/** The saturation model or the saturation filter core. */
std::unique_ptr<Olvex::J5M::xvDSP> makeSaturationNode();
} // namespace J5Run
