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
} // namespace J5Run
