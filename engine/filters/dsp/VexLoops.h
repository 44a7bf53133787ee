#pragma once

#include "platform/base/LaneIsa.h"

// Sample loops of the filter voices compiled twice: for the SSE2 baseline and, where the processor
// runs AVX, with the three-operand (VEX) encoding of the same single-precision operations. The
// arithmetic is the same instruction for instruction (no fused multiply-add: the build keeps
// contraction off), so both give the same samples bit for bit; the VEX form needs no register
// copies between operations and runs about a quarter fewer instructions.

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
/** On a member that only forwards to the baseline loop: the whole call tree is inlined into it and
    compiled for AVX. */
#define V3_VEX_LOOP __attribute__((target("avx"), flatten))
#define V3_HAS_VEX_LOOPS 1
#else
#define V3_VEX_LOOP
#define V3_HAS_VEX_LOOPS 0
#endif

namespace Tolvane::Dsp
{
/** Whether the voices take their VEX loops: the one choice of instruction set of every lane
    kernel (platform/base/LaneIsa.h). Tests turn it off to compare both forms; set it only while
    no voice renders. */
inline bool& vexLoopsEnabled() noexcept
{
#if V3_HAS_VEX_LOOPS
    return laneKernelsUseAvx;
#else
    static bool enabled = false;
    return enabled;
#endif
}
} // namespace Tolvane::Dsp
