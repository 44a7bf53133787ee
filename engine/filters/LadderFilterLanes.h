#pragma once

#include "engine/filters/KeptKernels.h"

namespace Znt::Filter::LadderLanes
{
/** Most voices one call of a lane kernel takes. */
inline constexpr int maxVoices = 8;

/** The values of a voice a lane kernel takes, in their order in Voice::values. */
enum Value : int
{
    stateFirst = 0, ///< the sections' states, section s channel c at 2 s + c
    meanFirst = 8,  ///< the DC blocker's means, left and right
    feedbackK = 10, ///< the first value a kernel does not write back
    stageA,
    normalN,
    stageA4,
    inputGain, ///< 1 + bassCompensation × K
    coefficientFirst, ///< b[0..3] from here
    dcGain = coefficientFirst + 4,
    mix,
    numValues = 24 ///< a whole number of vectors of four and of eight
};

/** One voice of the Darnex Moog ladder as a lane kernel takes it: its values (Value), read as
    vectors of frames are, and its pair, filtered in place. */
struct Voice
{
    alignas(32) float values[numValues];
    float* left;
    float* right;
};

/** Renders count frames of n voices (1..maxVoices) side by side, each as the voice's held loop
    would: the ladder (moogLadderStep), the DC blocker, the output limiter and the mix, one
    channel of a voice a lane. States and means are read and written back. */
using Kernel = void (*)(Voice* voices, int n, int count) noexcept;

/** The kernel of an "Output" mode (0..7): SSE2 (four voices a vector), or AVX (eight; call it
    only where the processor runs AVX). */
Kernel kernelSse2(int mode) noexcept;
Kernel kernelAvx(int mode) noexcept;

/** Up to maxVoices voices' values as the AVX kernels hold them between calls (one vector per
    value: fields[i][v] is voice v's value i). */
struct alignas(32) KeptLanes
{
    float fields[numValues][maxVoices];
};
/** The kernels of a set of voices kept in lane form across calls (KeptKernelsOf): leave writes
    their states and means back into the voices. */
using KeptKernels = KeptKernelsOf<Voice, KeptLanes>;
KeptKernels keptKernelsAvx(int mode) noexcept;
} // namespace Znt::Filter::LadderLanes
