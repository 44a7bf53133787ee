#pragma once

#include "dsp/core/xvDSP.h"

#include <cstdint>

namespace Olvex::J5M
{
// The FMBass engine by plain functions, for hosts that also include the engines whose filter
// record shares the ladder filter's name (one translation unit cannot see both).

/** A new FMBass node. */
xvDSP* createFMBass(xvDSP_Parent* parent, xvStreamInfo* info);
/** The template's release step of an FMBass node. */
void fmBassReleaseStep(xvDSP* node, std::int64_t frames) noexcept;
/** Pool voices (notes) in use. */
std::int64_t fmBassActiveVoices(const xvDSP* node) noexcept;
} // namespace Olvex::J5M
