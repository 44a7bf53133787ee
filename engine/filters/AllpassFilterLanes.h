#pragma once

#include "engine/filters/KeptKernels.h"

#include <cstdint>

namespace Znt::Filter::AllpassLanes
{
/** Most channels one call of a lane kernel takes: both of eight voices. */
inline constexpr int maxRows = 16;
/** The least cells a tap may trail the write position by in a kernel (more than a vector of
    frames): the reads of a vector of frames then never meet its writes. A channel of a shorter
    delay renders with its voice alone. */
inline constexpr std::int32_t minBack = 10;
/** The least frames of a span whose channels render through the channel kernel (ChannelKernel)
    rather than a lane kernel: from there on a channel's frames in vectors cost less than its
    lane beside others. */
inline constexpr int channelSpanFrames = 16;

/** The float values of a row, in their order in Row::values. */
enum Value : int
{
    tapFraction, ///< the held tap's weight of the later sample (DelayLine::Tap)
    delayedSample, ///< the sample the row read last
    feedbackGain,
    wetMix,
    numValues = 8 ///< a vector of four or of eight (the last four unused)
};

/** One channel of an allpass voice as a lane kernel takes it: its values (Value), read as vectors
    of frames are, its pair channel, filtered in place, its delay line (cells, length, write
    position) and the cells its held tap trails the write position by (DelayLine::Tap::back). */
struct Row
{
    alignas(32) float values[numValues];
    float* io;
    float* cells;
    std::int32_t length;
    std::int32_t writePos;
    std::int32_t back;
};

/** Renders count frames of n rows (1..maxRows) side by side, each as its voice's settled loop
    would: the loop's ceiling, the write, the tap's read, the output limiter and the mix, one row a
    lane. Write positions and the samples read last are written back. */
using Kernel = void (*)(Row* rows, int n, int count) noexcept;

/** SSE2 (four rows a vector), or AVX (eight; call it only where the processor runs AVX). */
Kernel kernelSse2() noexcept;
Kernel kernelAvx() noexcept;

/** Renders count frames of one row from in to out (in place where they are the same; the row's io
    is not read) as its voice's settled loop would, a vector of frames at a time where the row's
    tap trails the write position by minBack or more: the reads of those frames then meet none
    of their writes, and each frame's loop input takes the sample the frame before read, so the
    frames of a vector are independent. The write position and the sample read last are written
    back. */
using ChannelKernel = void (*)(Row& row, const float* in, float* out, int count) noexcept;

/** SSE2 (four frames a vector), or AVX (eight; call it only where the processor runs AVX). */
ChannelKernel channelKernelSse2() noexcept;
ChannelKernel channelKernelAvx() noexcept;

/** Most voices a kept set holds: one channel of each a lane of a vector of eight. */
inline constexpr int maxVoices = maxRows / 2;
/** A voice as the kept sets take it: the rows of its left and right channel (io unused). */
struct KeptVoice
{
    Row rows[2];
};
/** Up to maxVoices voices' rows as the AVX kernels hold them between calls, one vector per value
    and channel: [c][v] is voice v's channel c. The delay lines' cells stay the voices'; their
    lengths and positions are held as floats (whole numbers, exact far beyond any line's length),
    so each frame steps them in vectors. */
struct alignas(32) KeptLanes
{
    float fraction[2][maxVoices];
    float delayed[2][maxVoices];
    float gain[2][maxVoices];
    float wet[2][maxVoices];
    float length[2][maxVoices];
    float writePos[2][maxVoices];
    float back[2][maxVoices];
    float* cells[2][maxVoices];
    /** The one-cell line of every idle lane. */
    float idleCells[1];
};
/** The kernels of a set of voices kept in lane form across calls (KeptKernelsOf): span renders as
    their settled loop would, taps of any length; leave writes their write positions and the samples
    read last back into the voices' rows. */
using KeptKernels = KeptKernelsOf<KeptVoice, KeptLanes>;
KeptKernels keptKernelsAvx() noexcept;
} // namespace Znt::Filter::AllpassLanes
