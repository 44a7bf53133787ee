#pragma once

#include "engine/oscillators/QuilloKernels.h"

/** The AVX form of a Quillo voice's lane render (its own file, compiled with -mavx). Only on a
    processor with AVX (VoiceLanes checks it); nothing for count <= 0. Each does what
    MiniCloneOscillatorBank::process does for count samples, with the constants' increments and
    edges, each sample's lanes weighted by the levels and summed as (o1 + o2) + (o3 + o4) into
    out[n], bit for bit the four-wide render. The phases (four floats) are read and left as
    process leaves them; lastPhase gets the phases of the last sample (the bank's last waves are
    computed from them when read). */
namespace Znt::Osc::Quillo::Avx
{
/** One voice, two samples per pass (both halves of the constants are the voice's). The phases
    first move by phaseShift[4] as process moves them. */
void render(const LaneConstants& constants, float* phase, const float* phaseShift, float* out, int count, float* lastPhase) noexcept;
/** As render, without a phase shift: for phases a render left (in [0, 1)), which a zero shift
    leaves as they are. */
void renderHeld(const LaneConstants& constants, float* phase, float* out, int count, float* lastPhase) noexcept;
/** The held-span source of a HeldSpan (span: the HeldSpan) whose voices rendered last with the
    AVX kernel: renderHeld of each voice through its DC blocker into its buffer, two voices side
    by side (one sample of each per pass, the blockers in one double-precision pair). */
void renderHeldSpan(void* span, int count) noexcept;
} // namespace Znt::Osc::Quillo::Avx
