#pragma once

#include <cstdint>

namespace Znt::Filter::AllpassLanes
{
/** Most channels one call of a lane kernel takes: both of eight voices. */
inline constexpr int maxRows = 16;
/** The least cells a tap may trail the write position by in a kernel (more than a vector of
    frames): the reads of a vector of frames then never meet its writes. A channel of a shorter
    delay renders with its voice alone. */
inline constexpr std::int32_t minBack = 10;

/** One channel of an allpass voice as a lane kernel takes it: its pair channel, filtered in
    place, its delay line (cells, length, write position), its held tap (DelayLine::Tap), the
    sample it read last, the feedback and the mix. */
struct Row
{
    float* io;
    float* cells;
    std::int32_t length;
    std::int32_t writePos;
    std::int32_t back;
    float fraction;
    float delayed;
    float feedback;
    float mix;
};

/** Renders count frames of n rows (1..maxRows) side by side, each as its voice's settled loop
    would: the loop's ceiling, the write, the tap's read, the output limiter and the mix, one row a
    lane. Write positions and the samples read last are written back. */
using Kernel = void (*)(Row* rows, int n, int count) noexcept;

/** SSE2 (four rows a vector), or AVX (eight; call it only where the processor runs AVX). */
Kernel kernelSse2() noexcept;
Kernel kernelAvx() noexcept;
} // namespace Znt::Filter::AllpassLanes
