#pragma once

namespace Znt::Filter::LadderLanes
{
/** Most voices one call of a lane kernel takes. */
inline constexpr int maxVoices = 8;

/** One voice of the Darnex Moog ladder as a lane kernel takes it: its sections' states and its DC
    blocker's means per channel, its coefficients (MoogLaneCoefficients, one value), its blocker's
    gain, its mix and its pair, filtered in place. */
struct Voice
{
    float z[2][4];
    float dcMean[2];
    float K, A, n, A4, inputGain;
    float b[4];
    float dcGain;
    float mix;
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
} // namespace Znt::Filter::LadderLanes
