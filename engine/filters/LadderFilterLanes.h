#pragma once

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
/** A set of voices kept in lane form across calls, in AVX (call only where the processor runs
    AVX): keep takes n (1..maxVoices) voices' values into kept; frame renders one frame of them
    over their pairs (pairs[v][0][0] and pairs[v][1][0], in the order kept), span count frames
    (pairs[v][0..1][0, count)); leave writes their states and means back into the voices. */
struct KeptKernels
{
    void (*keep)(const Voice* voices, int n, KeptLanes& kept) noexcept = nullptr;
    void (*frame)(KeptLanes& kept, float** const* pairs, int n) noexcept = nullptr;
    void (*span)(KeptLanes& kept, float** const* pairs, int n, int count) noexcept = nullptr;
    void (*leave)(const KeptLanes& kept, Voice* voices, int n) noexcept = nullptr;
};
KeptKernels keptKernelsAvx(int mode) noexcept;
} // namespace Znt::Filter::LadderLanes
