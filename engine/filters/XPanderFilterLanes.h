#pragma once

#include "engine/filters/KeptKernels.h"

#include <cstddef>
#include <type_traits>

namespace Znt::Filter::XPanderLanes
{
/** Most voices one call of a lane kernel takes. */
inline constexpr int maxVoices = 8;

/** One XPander voice as a lane kernel takes it: its core's stage states and decimator registers
    (each a pair of channels, as the voice keeps them), its DC blocker's means, its coefficients (G, 1 − G, k, N), its output weights
    and input gain as the core takes them, its blocker's gain, its mix and its pair, filtered in
    place. */
struct Voice
{
    float stages[4][2];
    float registers[10][2];
    float dcMean[2];
    float g, oneMinusG, k, n;
    float weights[5];
    float inputGain;
    float dcGain;
    float mix;
    float padding[6]; ///< the floats fill whole vectors, which the kernels read and write so
    float* left;
    float* right;
};
/** The floats at the start of a Voice, the kernels' fields. */
inline constexpr int fieldCount = 48;
static_assert(std::is_standard_layout_v<Voice> && offsetof(Voice, left) == fieldCount * sizeof(float), "the floats lead, in whole vectors");

/** Renders count frames of n voices (1..maxVoices) side by side, each as the voice's settled
    held loop would: the core's sub-steps and decimators, the DC blocker and the mix, one voice a
    lane. States, registers and means are read and written back. */
using Kernel = void (*)(Voice* voices, int n, int count) noexcept;

/** The kernel of a core of oversampling (2, 4) sub-steps, saturator (0..2) and count of leading
    zero weights (0..4): SSE2 (four voices a vector), or AVX (eight; call it only where the
    processor runs AVX). */
Kernel kernelSse2(int oversampling, int saturator, int first) noexcept;
Kernel kernelAvx(int oversampling, int saturator, int first) noexcept;

/** Up to maxVoices voices' fields as the AVX kernels hold them between calls (one vector per
    float: fields[i][v] is voice v's float i). */
struct alignas(32) KeptLanes
{
    float fields[fieldCount][maxVoices];
};
/** The kernels of a set of voices kept in lane form across calls (KeptKernelsOf): leave writes
    their states, registers and means back into the voices. */
using KeptKernels = KeptKernelsOf<Voice, KeptLanes>;
KeptKernels keptKernelsAvx(int oversampling, int saturator, int first) noexcept;
} // namespace Znt::Filter::XPanderLanes
