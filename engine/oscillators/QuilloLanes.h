#pragma once

#include "engine/oscillators/QuilloKernels.h"

/** A Quillo voice's lane render in its two instruction sets, one source (QuilloLanesKernels.h):
    Sse2 runs everywhere, Avx only on a processor with AVX (VoiceLanes chooses through
    LaneKernel). Nothing for count <= 0. Each does what MiniCloneOscillatorBank::process does for
    count samples, with the constants' increments and edges, each sample's lanes weighted by the
    levels and summed as (o1 + o2) + (o3 + o4) into out[n], bit for bit in both forms. The phases
    (four floats) are read and left as process leaves them; lastPhase gets the phases of the last
    sample (the bank's last waves are computed from them when read). */
namespace Znt::Osc::Quillo
{
namespace Sse2
{
/** One voice (the low half of the constants). The phases first move by phaseShift[4] as
    process moves them. */
void render(const LaneConstants& constants, float* phase, const float* phaseShift, float* out, int count, float* lastPhase) noexcept;
/** As render, without a phase shift: for phases a render left (in [0, 1)), which a zero shift
    leaves as they are. */
void renderHeld(const LaneConstants& constants, float* phase, float* out, int count, float* lastPhase) noexcept;
/** The held-span source of a HeldSpan (span: the HeldSpan) of one voice: its renderHeld through
    its DC blocker into its buffer. */
void renderHeldSpan(void* span, int count) noexcept;
} // namespace Sse2

namespace Avx
{
/** As Sse2::render, two samples per pass (both halves of the constants are the voice's). */
void render(const LaneConstants& constants, float* phase, const float* phaseShift, float* out, int count, float* lastPhase) noexcept;
/** As Sse2::renderHeld, two samples per pass. */
void renderHeld(const LaneConstants& constants, float* phase, float* out, int count, float* lastPhase) noexcept;
/** As Sse2::renderHeldSpan for up to HeldSpan::maxVoices voices, two voices side by side (one
    sample of each per pass, the blockers in one double-precision pair), a last odd one alone. */
void renderHeldSpan(void* span, int count) noexcept;
} // namespace Avx
} // namespace Znt::Osc::Quillo
