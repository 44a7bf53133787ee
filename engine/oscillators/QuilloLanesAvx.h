#pragma once

#include "dsp/synths/MiniCloneOscillatorBank.h"

/** The AVX form of a Quillo voice's lane render (its own file, compiled with -mavx). */
namespace Znt::Osc::Quillo::Avx
{
/** What MiniCloneOscillatorBank::process does for count samples with increments increment[4]
    and phase shifts phaseShift[4], with each sample's lanes weighted by level[4] and summed as
    (o1 + o2) + (o3 + o4) into out[n]: bit for bit the four-wide render. Only on a processor
    with AVX (VoiceLanes checks it); nothing for count <= 0. */
void render(Olvex::J5M::MiniCloneOscillatorBank& bank, const float* increment, const float* phaseShift, const float* level,
            float* out, int count) noexcept;
} // namespace Znt::Osc::Quillo::Avx
