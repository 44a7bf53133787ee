#pragma once

#include "engine/filters/KeptKernels.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"

#include <cstddef>
#include <type_traits>

namespace Znt::Filter::OtaLanes
{
/** Most voices one call of a lane kernel takes. */
inline constexpr int maxVoices = 8;

/** One OTA voice as a lane kernel takes it: its core's state, each a pair of channels (the fields of
    SvfVoiceLanes in their order), its DC blocker's means, its coefficients, its blocker's gain,
    its mix and its pair, filtered in place. */
struct Voice
{
    float state[7][2];
    float dcMean[2];
    float a, b, c, k, delay, squash;
    float dcGain;
    float mix;
    float* left;
    float* right;
};
/** The floats at the start of a Voice, the kernels' fields (whole vectors). */
inline constexpr int fieldCount = 24;
static_assert(std::is_standard_layout_v<Voice> && offsetof(Voice, left) == fieldCount * sizeof(float), "the floats lead, in whole vectors");

/** Renders count frames of n voices (1..maxVoices) side by side, each as the voice's held loop
    on its stored coefficients would: the core's sub-steps, the DC blocker, the output limiter
    and the mix, one voice a lane. State and means are read and written back. */
using Kernel = void (*)(Voice* voices, int n, int count) noexcept;

/** The kernel of a core of oversampling (1, 2, 4) sub-steps, mode, slope, path and rate band:
    SSE2 (four voices a vector), or AVX (eight; call it only where the processor runs AVX). */
Kernel kernelSse2(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept;
Kernel kernelAvx(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept;

/** Up to maxVoices voices' fields as the AVX kernels hold them between calls (one vector per
    float: fields[i][v] is voice v's float i). */
struct alignas(32) KeptLanes
{
    float fields[fieldCount][maxVoices];
};
/** The kernels of a set of voices kept in lane form across calls (KeptKernelsOf): leave writes
    their states and means back into the voices. */
using KeptKernels = KeptKernelsOf<Voice, KeptLanes>;
KeptKernels keptKernelsAvx(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept;
} // namespace Znt::Filter::OtaLanes
